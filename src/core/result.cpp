/*
 * Turns a Result into words for the user by looking its kind up in a table and, where the row asks
 * for it, adding the system's own message through ErrorWords.
 */
#include "core/result.hpp"

#include <cstring>

namespace {

// Words of their own for the kinds that are no system call's failure; the
// others say what the system said.
struct Words {
  Fault kind;
  const char* text;
};
// A text's last character matters: a trailing space makes Explain append the system's words, so
// "cannot read: " gets them and "a symbolic link" stands alone.
constexpr Words kWords[] = {
    {Fault::kNotOpened, "cannot open: "},
    {Fault::kBadName, "not saved: not a regular file"},
    {Fault::kNotWritable, "not saved: the file is write-protected; it was not replaced"},
    {Fault::kHardLinked, "not saved: the file has other names (hard links); it was not replaced"},
    {Fault::kExists, "not saved: the name is taken"},
    {Fault::kNotReplaced, "not saved: "},
    {Fault::kChanged, "not saved: another program changed the file since it was read; it was not replaced"},
    {Fault::kGroupNotKept, "not saved: the file's group could not be kept; it was not replaced"},
    {Fault::kNotSynced, "written, but its directory could not be synced, so a power cut may undo it: "},
    {Fault::kReadFailed, "cannot read: "},
    {Fault::kNotRegular, "not a regular file"},
    {Fault::kLink, "a symbolic link"},
    {Fault::kNotOwn, "another user's"},
    {Fault::kNotJournal, "not a journal of this program"},
    {Fault::kNoList, "a journal with no list in it"},
};

}  // namespace

std::string Explain(const Result& r) {
  for (const Words& w : kWords) {
    if (w.kind != r.kind) continue;
    std::string out = w.text;
    if (!out.empty() && out.back() == ' ') out += ErrorWords(r.error);
    return out;
  }
  // A kind without a row gives an empty string, so a new failure kind needs a row to be explained.
  return {};
}

// An error of 0 is reported as EIO, so that a failure is not described as success.
std::string ErrorWords(int error) { return std::strerror(error ? error : EIO); }
