/*
 * Turns the command line's texts into filters, sort keys, field lists and dates, and moves cards
 * and bytes in and out for the commands. A text that does not fit its option throws UsageProblem
 * naming that option, so a command can refuse it before touching a file. ReadCards, OpenToChange
 * and Deliver instead say their failure on standard error and return false. Search texts pass
 * through InCodePage and then Folded, so a filter holds them as folded CP866.
 */
#include "select.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/cardformat.hpp"
#include "core/cp866.hpp"
#include "core/date.hpp"
#include "core/fdio.hpp"
#include "core/safesave.hpp"

namespace scripts {

namespace {
// Splits at commas; an empty part stays, for the caller to refuse.
std::vector<std::string_view> Parts(std::string_view list) {
  // The parts are views into the caller's text, which must outlive them. "name,,post" gives
  // "name", "" and "post"; a comma at the end gives a last empty part.
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t comma = list.find(',', at);
    parts.push_back(list.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (comma == std::string_view::npos) return parts;
    at = comma + 1;
  }
}

std::string FieldWords() {
  std::string out;
  // Built from the same table FieldNamed searches, so the error lists exactly the words that are
  // accepted.
  for (const FieldDef& f : kFields) out += (out.empty() ? "" : ", ") + std::string(f.key);
  return out;
}

Field NeedField(std::string_view word, const char* option) {
  if (const auto f = FieldNamed(word)) return *f;
  throw UsageProblem(std::string(option) + ": no field " + Quoted(word) + "; the fields are " + FieldWords());
}

std::string FoldedText(std::string_view text, const char* option) {
  const auto cp = InCodePage(text);
  if (!cp) throw UsageProblem(std::string(option) + ": " + Quoted(text) + " holds a character no card can hold");
  return Folded(*cp);
}

Date NeedDate(const std::string& text, const char* option) {
  if (const auto d = ParseDate(text)) return *d;
  throw UsageProblem(std::string(option) + ": " + Quoted(text) + " is no date: give d.m.y or y-m-d");
}
}  // namespace

std::optional<Field> FieldNamed(std::string_view word) {
  for (const FieldDef& f : kFields)
    if (word == f.key) return f.field;
  return std::nullopt;
}

Filter ParseSelection(const Selection& s) {
  Filter f;
  for (const std::string& text : s.find) f.anywhere.push_back(FoldedText(text, "--find"));
  for (const std::string& w : s.where) {
    // The first '=' divides, so the text itself may hold more of them: "name=a=b" looks for "a=b"
    // in name.
    const std::size_t eq = w.find('=');
    if (eq == std::string::npos) throw UsageProblem("--where: " + Quoted(w) + " is not F=TEXT");
    f.where.emplace_back(NeedField(std::string_view(w).substr(0, eq), "--where"),
                         FoldedText(std::string_view(w).substr(eq + 1), "--where"));
  }
  if (!s.from.empty()) f.from = NeedDate(s.from, "--hired-from");
  if (!s.to.empty()) f.to = NeedDate(s.to, "--hired-to");
  return f;
}

std::vector<SortKey> ParseSortKeys(const std::string& keys) {
  std::vector<SortKey> out;
  if (keys.empty()) return out;
  for (std::string_view part : Parts(keys)) {
    // One leading '-' asks for descending order and is taken off before the lookup: "-date" is the
    // field date with down set.
    const bool down = !part.empty() && part.front() == '-';
    if (down) part.remove_prefix(1);
    out.push_back({NeedField(part, "--sort"), down});
  }
  return out;
}

std::vector<Field> ParseFields(const std::string& list) {
  if (list.empty()) return {kAllFields.begin(), kAllFields.end()};
  std::vector<Field> out;
  for (const std::string_view part : Parts(list)) out.push_back(NeedField(part, "--fields"));
  return out;
}

std::optional<Date> ParseDate(std::string_view text) {
  // y-m-d (the year first, between dashes) is read as the d.m.y it stands for.
  std::string dotted(text);
  // The search starts at 1, so a dash in front is not taken for the one after the year. For
  // "2024-03-05" dash is 4 and second is 7, which makes "05.03.2024". A text with a dot in it goes
  // to ReadDateLine unchanged.
  const std::size_t dash = text.find('-', 1), second = dash == std::string_view::npos ? dash : text.find('-', dash + 1);
  if (second != std::string_view::npos && text.find('.') == std::string_view::npos)
    dotted = std::string(text.substr(second + 1)) + "." + std::string(text.substr(dash + 1, second - dash - 1)) + "." +
             std::string(text.substr(0, dash));
  const DateLine d = ReadDateLine(dotted);
  if (!d.exact || !d.plain) return std::nullopt;
  return d.date;
}

std::optional<std::string> InCodePage(std::string_view text) {
  std::string out;
  if (!cp866::FromLocale(text, out)) return std::nullopt;
  return out;
}

// The line is an argument and not the format, so a '%' in a file's name prints as it is.
void Say(const std::string& line) { std::fprintf(stderr, "staffcards: %s\n", line.c_str()); }

std::string Shown(const std::string& path) { return path == "-" ? "standard input" : Quoted(path); }

bool ReadCards(const std::string& path, CardList& list) {
  LoadResult load;
  if (path == "-") {
    CardReader reader(STDIN_FILENO);
    load = LoadCards(reader, list);
    if (load.failed) {
      Say("standard input: cannot read: " + ErrorWords(errno));
      return false;
    }
  } else {
    // Read only: no stamp of the version is needed, as a save would need.
    const int fd = OpenRegularForRead(path);
    if (fd < 0) {
      Say(Shown(path) + ": " + Explain({Fault::kNotOpened, errno}));
      return false;
    }
    CardReader reader(fd);
    load = LoadCards(reader, list);
    // Kept before close, which may set errno itself and hide why the read failed.
    const int error = errno;
    ::close(fd);
    if (load.failed) {
      Say(Shown(path) + ": " + Explain({Fault::kReadFailed, error}));
      return false;
    }
  }
  // Neither case is a failure: the caller gets the cards that were read. When both hold, only the
  // cut at the record limit is said.
  if (load.truncated)
    Say(Shown(path) + ": more than " + std::to_string(kMaxRecords) + " records; those past " +
        std::to_string(kMaxRecords) + " were left out");
  else if (load.adjusted)
    Say(Shown(path) + ": the card file is damaged; values that did not fit were cut or filled in "
                      "(staffcards check says where)");
  return true;
}

bool OpenToChange(const std::string& path, const Places& places, CardFile& file, CardList& list, bool may_be_new,
                  const char* not_done) {
  file.SetPlaces(places.state_dir, places.home);
  // Only ENOENT counts as a new file. Any other refusal, such as a directory that may not be
  // searched, goes on to Open, so that it is not mistaken for an empty list.
  if (may_be_new && ::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return true;
  const CardFile::Opened opened = file.Open(path, list);
  if (!opened.result.ok()) {
    Say(Shown(path) + ": " + Explain(opened.result));
    return false;
  }
  // ReadCards goes on with such a file, but here a save would follow and write the adjusted values
  // over the damaged ones.
  if (opened.load.adjusted) {
    Say(Shown(path) + ": the card file is damaged (staffcards check says where); " + not_done);
    return false;
  }
  return true;
}

bool Deliver(const std::string& output, const std::string& bytes) {
  // A file really named "-" can still be given as "./-".
  if (output.empty() || output == "-") {
    if (WriteAll(STDOUT_FILENO, bytes)) return true;
    Say("cannot write to standard output: " + ErrorWords(errno));
    return false;
  }
  const Result r = SaveFileAtomically(output, bytes);
  if (r.ok()) return true;
  Say(Quoted(output) + ": " + Explain(r));
  return false;
}

}  // namespace scripts
