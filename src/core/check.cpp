#include "core/check.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/query.hpp"

namespace {
bool SameCard(const persone& a, const persone& b) {
  for (const FieldDef& d : kFields) {
    if (d.IsDate()) {
      if (DateOrder(DateOf(a)) != DateOrder(DateOf(b))) return false;
      continue;
    }
    const std::string_view x(TextOf(a, d.field), TextLength(a, d.field)), y(TextOf(b, d.field), TextLength(b, d.field));
    if (x != y) return false;
  }
  return true;
}

// A card's hash for finding doubles: each text's length and its first and
// last eight bytes, and the date, mixed. Equal hashes are compared whole, so
// this need only spread cards, and costs a few loads a field.
std::uint64_t Hash(const persone& p) {
  std::uint64_t h = static_cast<std::uint64_t>(DateOrder(DateOf(p)));
  const auto mix = [&](std::uint64_t v) {
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  };
  for (const FieldDef& d : kFields) {
    if (d.IsDate()) continue;
    const char* text = TextOf(p, d.field);
    const std::size_t n = TextLength(p, d.field), k = std::min<std::size_t>(n, 8);
    std::uint64_t head = 0, tail = 0;
    std::memcpy(&head, text, k);
    std::memcpy(&tail, text + n - k, k);
    mix(head);
    mix(tail ^ n);
  }
  return h;
}

// Two-digit years are kept as typed: 83 is the year 83.
bool TwoDigitYear(const Date& d) { return d.yy >= 0 && d.yy <= 99; }
}  // namespace

CheckResult CheckCards(CardReader& reader) {
  CheckResult out;
  std::vector<Finding>& f = out.findings;
  std::vector<bool> mended_date;  // by record: its date is said as mended
  reader.TellMends([&](const MendNote& note) {
    Finding m{.kind = Finding::kMended, .line = LineOf(note.record, note.field), .field = note.field, .mend = note.why};
    // A record the file cuts short is said once, where its first missing line would be.
    if (note.why == Mend::kMissing && !f.empty() && f.back().kind == Finding::kMended &&
        f.back().mend == Mend::kMissing)
      return;
    f.push_back(m);
    if (note.field == Field::kDate || (note.why == Mend::kMissing && note.field < Field::kDate)) {
      const auto at = static_cast<std::size_t>(note.record);
      if (mended_date.size() <= at) mended_date.resize(at + 1);
      mended_date[at] = true;
    }
  });
  CardList list;
  const LoadResult load = LoadCards(reader, list);
  if (load.failed) {
    out.result = {Fault::kReadFailed, errno};
    return out;
  }
  // Cards given twice: the same four fields, byte for byte. Each card's
  // fields hashed where they lie, the first of each kind kept in an open
  // table; a later one finds it there.
  const std::vector<persone*>& cards = list.ById();
  std::vector<std::uint64_t> hashes(cards.size());
  std::size_t slots = 16;
  while (slots < 2 * cards.size()) slots *= 2;
  std::vector<std::uint32_t> table(slots, 0);  // index + 1 of a first card; 0 empty
  std::vector<long> first(cards.size(), 0);    // the line of the card's first equal, 0 for none
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const persone& p = *cards[i];
    const std::uint64_t h = Hash(p);
    hashes[i] = h;
    for (std::size_t slot = h & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
      if (table[slot] == 0) {
        table[slot] = static_cast<std::uint32_t>(i + 1);
        break;
      }
      const std::size_t j = table[slot] - 1;
      if (hashes[j] == h && SameCard(p, *cards[j])) {
        first[i] = LineOf(static_cast<long>(j), Field::kName);
        break;
      }
    }
  }
  for (const persone* p : cards) {
    const long record = p->id - 1;
    if (const long at = first[static_cast<std::size_t>(record)])
      f.push_back({.kind = Finding::kDuplicate, .line = LineOf(record, Field::kName), .first = at});
    const Date d = DateOf(*p);
    const long line = LineOf(record, Field::kDate);
    // Said as mended: what it was read as is no one's date.
    if (static_cast<std::size_t>(record) < mended_date.size() && mended_date[static_cast<std::size_t>(record)]) continue;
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
