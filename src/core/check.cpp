#include "core/check.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/query.hpp"

namespace {
// Two-digit years are kept as typed: 83 is the year 83.
bool TwoDigitYear(const Date& d) { return d.yy >= 0 && d.yy <= 99; }
}  // namespace

CheckResult CheckCards(CardReader& reader) {
  CheckResult out;
  std::vector<Finding>& f = out.findings;
  std::unordered_set<long> mended_dates;  // lines
  reader.TellMends([&](const MendNote& note) {
    Finding m{.kind = Finding::kMended, .line = LineOf(note.record, note.field), .field = note.field, .mend = note.why};
    // A record the file cuts short is said once, where its first missing line would be.
    if (note.why == Mend::kMissing && !f.empty() && f.back().kind == Finding::kMended &&
        f.back().mend == Mend::kMissing)
      return;
    f.push_back(m);
    if (note.field == Field::kDate || (note.why == Mend::kMissing && note.field < Field::kDate))
      mended_dates.insert(LineOf(note.record, Field::kDate));
  });
  CardList list;
  const LoadResult load = LoadCards(reader, list);
  if (load.failed) {
    out.result = {Fault::kReadFailed, errno};
    return out;
  }
  // Cards given twice: the same four fields, byte for byte.
  std::unordered_map<std::string, long> seen;
  seen.reserve(static_cast<std::size_t>(list.count));
  std::string card;
  for (const persone* p : list.ById()) {
    const long record = p->id - 1;
    card.clear();
    outfile(card, *p);
    const auto [at, added] = seen.emplace(card, LineOf(record, Field::kName));
    if (!added) f.push_back({.kind = Finding::kDuplicate, .line = LineOf(record, Field::kName), .first = at->second});
    const Date d = DateOf(*p);
    const long line = LineOf(record, Field::kDate);
    if (mended_dates.count(line)) continue;  // said as mended: what it was read as is no date of anyone's
    if (TwoDigitYear(d)) f.push_back({.kind = Finding::kTwoDigitYear, .line = line, .field = Field::kDate, .date = d});
    else if (!IsCalendarDate(d))
      f.push_back({.kind = Finding::kNoSuchDate, .line = line, .field = Field::kDate, .date = d});
  }
  std::stable_sort(f.begin(), f.end(), [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return out;
}

CheckResult CheckCardFile(const std::string& path) {
  const int fd = OpenRegularForRead(path);
  if (fd < 0) {
    CheckResult r;
    r.result = {Fault::kNotOpened, errno ? errno : ENOENT};
    return r;
  }
  CardReader reader(fd);
  CheckResult r = CheckCards(reader);
  ::close(fd);
  return r;
}
