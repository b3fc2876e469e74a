/*
 * Runs the two conversions of the command line, card file to CSV and CSV to card file. Each reads
 * its whole input into memory, converts it through a CardList and hands the finished bytes to
 * Deliver, so no output is begun before the input has been read and accepted. Failures become
 * lines and a status in the Report.
 */
#include "core/exchange.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/cardfile.hpp"
#include "core/csv.hpp"
#include "core/safefile.hpp"

namespace {

constexpr const char* kStdio = "-";

bool IsStdio(const std::string& name) { return name == kStdio; }
std::string Shown(const std::string& name) { return IsStdio(name) ? "standard input" : name; }
// An errno of 0 would read as success in a message about a failure, so it is shown as an
// input/output error.
std::string Why(int err) { return std::strerror(err ? err : EIO); }

// Returns true only at the end of the input; a read interrupted by a signal is tried again.
bool ReadAll(int fd, std::string& out) {
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    else if (n == 0) return true;
    else if (errno != EINTR) return false;
  }
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as a failure, or the loop could go round for ever.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Bytes to a named file by the safe save, or to standard output.
bool Deliver(const std::string& output, const std::string& bytes, Report& r) {
  if (output.empty() || IsStdio(output)) {
    if (WriteAll(STDOUT_FILENO, bytes)) return true;
    r.lines.push_back("staffcards: cannot write to standard output: " + Why(errno));
    return false;
  }
  static const struct {
    SaveError error;
    const char* why;
  } kWhy[] = {{SaveError::kBadName, "not a regular file"},
              {SaveError::kNotWritable, "the file is write-protected; it was not replaced"},
              {SaveError::kHardLinked, "the file has other names (hard links); it was not replaced"},
              {SaveError::kGroupNotKept, "the file's group could not be kept; it was not replaced"}};
  const SaveError e = SaveFileAtomically(output, bytes);
  if (e == SaveError::kNone) return true;
  // The system's reason is the default; the errors listed in kWhy replace it with their own words.
  std::string why = Why(errno);
  for (const auto& w : kWhy)
    if (w.error == e) why = w.why;
  r.lines.push_back("staffcards: " + output + ": not saved: " + why);
  return false;
}

}  // namespace

Report ExportCards(const std::string& cardfile, const std::string& output) {
  Report r;
  const int fd = IsStdio(cardfile) ? STDIN_FILENO : OpenRegularForRead(cardfile);
  if (fd < 0) {
    r.status = 1;
    r.lines.push_back("staffcards: " + cardfile + ": cannot open the card file: " + Why(errno ? errno : ENOENT));
    return r;
  }
  CardList list;
  CardReader reader(fd);
  const LoadResult loaded = LoadCards(reader, list);
  // Taken before close, which may overwrite errno.
  const int read_errno = errno;
  if (fd != STDIN_FILENO) ::close(fd);
  if (loaded.failed) {
    r.status = 1;
    r.lines.push_back("staffcards: " + Shown(cardfile) + ": cannot read the card file: " + Why(read_errno));
    return r;
  }
  // Both cases are only warnings: the export goes on and the status stays 0 if the output is
  // written. A list that was cut off gets this line alone, even when values were adjusted too.
  if (loaded.truncated)
    r.lines.push_back("staffcards: " + Shown(cardfile) + ": more than " + std::to_string(kMaxRecords) +
                      " records; those past " + std::to_string(kMaxRecords) + " were left out");
  else if (loaded.adjusted)
    r.lines.push_back("staffcards: " + Shown(cardfile) +
                      ": the card file is damaged; values that did not fit were cut or filled in");
  if (!Deliver(output, ExportCsv(list), r)) r.status = 1;
  return r;
}

Report ImportCards(const std::string& input, const std::string& output) {
  Report r;
  // A plain open, so the CSV may also come from a pipe or a device.
  const int fd = IsStdio(input) ? STDIN_FILENO : ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  std::string csv;
  if (fd < 0 || !ReadAll(fd, csv)) {
    r.status = 1;
    r.lines.push_back("staffcards: " + Shown(input) + ": cannot read: " + Why(errno));
    // Leaves out both -1, where the open failed, and standard input, which is not this function's
    // to close.
    if (fd > STDIN_FILENO) ::close(fd);
    return r;
  }
  if (fd != STDIN_FILENO) ::close(fd);
  CardList list;
  const std::vector<CsvProblem> problems = ImportCsv(csv, list);
  for (const CsvProblem& p : problems) r.lines.push_back(Shown(input) + ":" + std::to_string(p.line) + ": " + p.reason);
  // The order matters: with any problem found, Deliver is not called and the output stays as it
  // was.
  if (!problems.empty() || !Deliver(output, EncodeCards(list), r)) r.status = 1;
  return r;
}
