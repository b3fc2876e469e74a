#include "formats/commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cardformat.hpp"
#include "core/fdio.hpp"
#include "core/safesave.hpp"
#include "formats/csv.hpp"
#include "formats/kind.hpp"
#include "formats/names.hpp"
#include "formats/rows.hpp"
#include "formats/transcode.hpp"

namespace {

constexpr const char* kStdio = "-";

bool IsStdio(const std::string& name) { return name == kStdio; }
std::string Named(const std::string& name) { return IsStdio(name) ? "standard input" : Quoted(name); }

// Bytes to a named file by the safe save, or to standard output.
bool Deliver(const std::string& output, const std::string& bytes, const SayFn& say) {
  if (output.empty() || IsStdio(output)) {
    if (WriteAll(STDOUT_FILENO, bytes)) return true;
    say("staffcards: cannot write to standard output: " + ErrorWords(errno));
    return false;
  }
  const Result r = SaveFileAtomically(output, bytes);
  if (r.ok()) return true;
  say("staffcards: " + Quoted(output) + ": " + Explain(r));
  return false;
}

// Opens a file to read, "-" being standard input; -1 with errno.
int OpenInput(const std::string& name) {
  return IsStdio(name) ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
}

void CloseInput(int fd) {
  if (fd != STDIN_FILENO) ::close(fd);
}

// A temporary file that has no name (or loses it at once), holding head
// and then everything fd still gives; -1 with errno when there is none.
int SpoolToTemporary(int fd, const std::string& head) {
  const std::string dir = TemporaryDir();
  int tmp = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (tmp < 0) {
    std::string path = dir + "/staffcards-XXXXXX";
    tmp = ::mkostemp(path.data(), O_CLOEXEC);
    if (tmp >= 0) ::unlink(path.c_str());
  }
  if (tmp < 0) return -1;
  bool ok = WriteAll(tmp, head);
  std::vector<char> buf(1 << 16);
  for (long n; ok && (n = ReadSome(fd, buf.data(), buf.size())) != 0;) {
    if (n < 0) {
      ok = false;
      break;
    }
    ok = WriteAll(tmp, std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  if (!ok) {
    const int saved = errno;
    ::close(tmp);
    errno = saved;
    return -1;
  }
  return tmp;
}

}  // namespace

int ExportCards(const std::string& cardfile, const std::string& output, const SayFn& say,
                const WorkbooksFn& workbooks, const CsvStyle& style) {
  const int fd = IsStdio(cardfile) ? STDIN_FILENO : OpenRegularForRead(cardfile);
  if (fd < 0) {
    say("staffcards: " + Named(cardfile) + ": cannot open the card file: " + ErrorWords(errno));
    return 1;
  }
  // A workbook is made from the whole list; CSV is written a record at a
  // time as the card file is read, no list kept.
  const bool workbook = IsXlsxName(output);
  CardReader reader(fd);
  CardList list;
  std::string bytes;
  LoadResult loaded;
  if (workbook) {
    loaded = LoadCards(reader, list);
  } else {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) bytes.reserve(static_cast<std::size_t>(st.st_size) * 2 + 64);
    if (style.bom) bytes += "\xEF\xBB\xBF";
    AppendCsvHeader(bytes, style.sep);
    loaded = ForEachCard(reader, [&](const persone& p) { AppendCsvRow(bytes, p, style.sep); });
  }
  const int error = errno;
  CloseInput(fd);
  if (loaded.failed) {
    say("staffcards: " + Named(cardfile) + ": cannot read the card file: " + ErrorWords(error));
    return 1;
  }
  if (loaded.truncated)
    say("staffcards: " + Named(cardfile) + ": more than " + std::to_string(kMaxRecords) + " records; those past " +
        std::to_string(kMaxRecords) + " were left out");
  else if (loaded.adjusted)
    say("staffcards: " + Named(cardfile) + ": the card file is damaged; values that did not fit were cut or filled in");
  if (workbook) {
    std::string why;
    const Workbooks* xlsx = workbooks(why);
    if (!xlsx || !xlsx->write(list, bytes, why)) {
      say("staffcards: " + Quoted(output) + ": " + why);
      return 1;
    }
  } else if (style.encoding == CsvEncoding::kCp1251 || style.encoding == CsvEncoding::kCp866) {
    Transcoded t = FromUtf8To(style.encoding, bytes);
    if (t.bad_line > 0) {
      const char* name = style.encoding == CsvEncoding::kCp1251 ? "CP1251" : "CP866";
      say("staffcards: " + Named(cardfile) + ": card " + std::to_string(t.bad_line - 1) + " holds '" + t.bad_char +
          "', which " + name + " lacks; nothing written");
      return 1;
    }
    bytes = std::move(t.bytes);
  }
  return Deliver(output, bytes, say) ? 0 : 1;
}

int ImportCards(const std::string& input, const std::string& output, const SayFn& say,
                const WorkbooksFn& workbooks, const CsvStyle& style) {
  const int fd = OpenInput(input);
  if (fd < 0) {
    say("staffcards: " + Named(input) + ": cannot read: " + ErrorWords(errno));
    return 1;
  }
  const std::string shown = Named(input);
  // FILE:LINE: as compilers and grep say it.
  const std::string where = IsStdio(input) ? "standard input" : Masked(input);
  RowChecker rows([&](const RowProblem& p) { say(where + ":" + std::to_string(p.line) + ": " + p.reason); });
  // A workbook is read whole (its parts are found from the end of the
  // archive); CSV as it comes. Standard input is a workbook if it begins as one.
  // Which reader takes it is what its first bytes say, whatever its name:
  // a workbook named .csv is still one. An empty file named as a workbook
  // is said to be empty there.
  std::string head;
  for (char peek[kKindBytes]; head.size() < kKindBytes;) {
    const long n = ReadSome(fd, peek, kKindBytes - head.size());
    if (n <= 0) break;
    head.append(peek, static_cast<std::size_t>(n));
  }
  const bool xlsx = KindOf(head) != InputKind::kOther || (head.empty() && IsXlsxName(input));
  // A file is read again from its start; a pipe goes on with what was read.
  const bool seekable = ::lseek(fd, 0, SEEK_SET) == 0;
  if (seekable) head.clear();
  bool read_ok = true;
  if (xlsx) {
    // A workbook is found from the end of its archive: standard input is
    // kept first in an unnamed file, which nothing can leave behind.
    int file = fd;
    if (!seekable) {
      file = SpoolToTemporary(fd, head);
      if (file < 0) {
        say("staffcards: cannot keep standard input in a temporary file: " + ErrorWords(errno));
        return 1;
      }
    }
    std::string why;
    const Workbooks* reader = workbooks(why);
    const bool ok = reader && reader->read(file, rows, why);
    if (file != fd) ::close(file);
    if (!ok) {
      CloseInput(fd);
      say("staffcards: " + shown + ": " + why);
      return 1;
    }
  } else {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) rows.Expect(static_cast<std::size_t>(st.st_size));
    read_ok = ReadCsv(Utf8Reader(style.encoding,
                                 [&](char* buf, std::size_t size) -> long {
                                   if (!head.empty()) {
                                     const std::size_t n = std::min(size, head.size());
                                     std::memcpy(buf, head.data(), n);
                                     head.erase(0, n);
                                     return static_cast<long>(n);
                                   }
                                   return ReadSome(fd, buf, size);
                                 }),
                      rows);
  }
  const int read_errno = errno;
  CloseInput(fd);
  if (!read_ok) {
    say("staffcards: " + shown + ": cannot read: " + ErrorWords(read_errno));
    return 1;
  }
  if (rows.unsaid() > 0) say(where + ": … and " + std::to_string(rows.unsaid()) + " more");
  if (rows.failed()) {
    say("staffcards: " + shown + ": " + std::to_string(rows.errors()) + (rows.errors() == 1 ? " error" : " errors") +
        "; nothing written");
    return 1;
  }
  if (rows.kept() == 0) {  // an empty or truncated input must not empty a card file
    say("staffcards: no employees in " + shown + "; nothing written");
    return 1;
  }
  return Deliver(output, rows.TakeCards(), say) ? 0 : 1;
}
