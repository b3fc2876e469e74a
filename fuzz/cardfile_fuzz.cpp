// The card-file reader on any bytes. It must not crash; it must load what a
// plain reading of the format gives, and say so whenever it had to cut or
// clamp, line by line to check as well; reading through a descriptor in tiny blocks must give the same as
// reading from memory; and what it loads must save and load back unchanged.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/cardformat.hpp"
#include "core/check.hpp"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The lines of a card file by its rules, CR bytes dropped, up to a byte 26.
std::vector<std::string> Lines(std::string_view in) {
  std::vector<std::string> out;
  std::string line;
  bool open = false;
  for (char c : in) {
    if (c == 26) break;
    if (c == '\r') {
      open = true;
      continue;
    }
    if (c == '\n') {
      out.push_back(line);
      line.clear();
      open = false;
      continue;
    }
    line += c;
    open = true;
  }
  if (open) out.push_back(line);
  return out;
}

// A text field: what it must hold, and whether getting there was a cut.
bool TextAsRead(const std::string& line, std::size_t cap, std::string& want) {
  const std::size_t zero = line.find('\0');
  want = line.substr(0, std::min(zero, cap));
  return zero != std::string::npos || line.size() > cap;
}

// A date line of exactly three numbers with points between, as the program
// writes them: kExact when all are in range, kClamped (values clamped) when
// one is not; kOther for anything else, which the reader either reports or
// reads with the same values (white space, a plus sign).
enum class WrittenDate { kExact, kClamped, kOther };
WrittenDate PlainDate(const std::string& s, long v[3]) {
  std::size_t i = 0;
  bool clamped = false;
  for (int k = 0; k < 3; ++k) {
    if (k && (i >= s.size() || s[i++] != '.')) return WrittenDate::kOther;
    const bool neg = i < s.size() && s[i] == '-';
    i += neg;
    const std::size_t d = i;
    long x = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) x = std::min(x * 10 + (s[i] - '0'), 1000000L);
    if (i == d) return WrittenDate::kOther;
    x = neg ? -x : x;
    v[k] = std::clamp(x, -32768L, 32767L);
    clamped |= v[k] != x;
  }
  if (i != s.size()) return WrittenDate::kOther;
  return clamped ? WrittenDate::kClamped : WrittenDate::kExact;
}

bool Unchanged(const persone& a, const persone& b) {
  return std::memcmp(a.name, b.name, sizeof a.name) == 0 && std::memcmp(a.dolgn, b.dolgn, sizeof a.dolgn) == 0 &&
         std::memcmp(a.adres, b.adres, sizeof a.adres) == 0 && a.dd == b.dd && a.mm == b.mm && a.yy == b.yy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  CardList first;
  CardReader reader(in.data(), in.size());
  const LoadResult loaded = LoadCards(reader, first);

  // Against a plain reading of the format, record by record.
  const std::vector<std::string> lines = Lines(in);
  const std::size_t records = std::min<std::size_t>((lines.size() + 3) / 4, kMaxRecords);
  Check(static_cast<std::size_t>(first.count) == records);
  bool must_report = lines.size() % 4 != 0 || (lines.size() + 3) / 4 > kMaxRecords;
  std::size_t k = 0;
  for (const persone* p = first.beg.get(); p; p = p->next.get(), k += 4) {
    const struct {
      const char* field;
      std::size_t cap;
      std::size_t line;
    } texts[] = {{p->name, 29, k}, {p->dolgn, 14, k + 1}, {p->adres, 29, k + 3}};
    for (const auto& t : texts) {
      std::string want;
      if (t.line < lines.size()) must_report |= TextAsRead(lines[t.line], t.cap, want);
      Check(std::strlen(t.field) == want.size() && want.compare(0, want.size(), t.field) == 0);
    }
    long v[3] = {0, 0, 0};
    WrittenDate d = k + 2 < lines.size() ? PlainDate(lines[k + 2], v) : WrittenDate::kExact;
    if (k + 2 < lines.size() && lines[k + 2].size() > 63) {
      must_report = true;  // longer than any date: cut before it is read
      d = WrittenDate::kOther;
    }
    if (d != WrittenDate::kOther) Check(p->dd == v[0] && p->mm == v[1] && p->yy == v[2]);
    must_report |= d == WrittenDate::kClamped;
  }
  if (must_report) Check(loaded.adjusted);

  // check finds a line to mend exactly when reading marks the file damaged,
  // and every such line is one of the file's records.
  {
    CardReader checked(in.data(), in.size());
    const CheckResult c = CheckCards(checked);
    bool mended = false;
    for (const Finding& f : c.findings) {
      mended |= f.kind == Finding::kMended;
      Check(f.line >= 1 && f.line <= static_cast<long>(std::max<std::size_t>(records, 1) * 4 + 1));
    }
    Check(mended == loaded.adjusted);
  }

  // The same bytes through a descriptor, in blocks of a few bytes, so that
  // lines and line ends fall across the joins.
  const int fd = ::memfd_create("cards", MFD_CLOEXEC);
  if (fd >= 0) {
    Check(::write(fd, in.data(), in.size()) == static_cast<ssize_t>(in.size()));
    ::lseek(fd, 0, SEEK_SET);
    CardList blocks;
    CardReader by_fd(fd, 1 + size % 7);
    const LoadResult r = LoadCards(by_fd, blocks);
    ::close(fd);
    Check(!r.failed && r.adjusted == loaded.adjusted && blocks.count == first.count);
    for (const persone *a = first.beg.get(), *b = blocks.beg.get(); a; a = a->next.get(), b = b->next.get())
      Check(Unchanged(*a, *b));
  }

  // Saved and loaded back: the same records, nothing to report.
  const std::string saved = EncodeCards(first);
  CardList second;
  CardReader again(saved.data(), saved.size());
  const LoadResult r = LoadCards(again, second);
  Check(!r.adjusted && second.count == first.count && EncodeCards(second) == saved);
  for (const persone *a = first.beg.get(), *b = second.beg.get(); a; a = a->next.get(), b = b->next.get())
    Check(Unchanged(*a, *b));
  return 0;
}
