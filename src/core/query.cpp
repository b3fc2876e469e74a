/*
 * Selects cards by text and date, and orders them by several keys. Texts are matched through the
 * kFold table and sorted through kCollate, while dates become single integers by DateOrder for
 * both jobs. Filter::Matches folds only the card's side, so its needles must have been through
 * Folded beforehand.
 */
#include "core/query.hpp"

#include <algorithm>
#include <numeric>

std::string Folded(std::string_view text) {
  std::string out(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    out[i] = static_cast<char>(cp866::kFold[static_cast<std::uint8_t>(text[i])]);
  return out;
}

// The month is checked before it indexes the table. 29 February passes in 2000, divisible by 400,
// but not in 1900, which is divisible by 100 only.
bool IsCalendarDate(const Date& d) {
  if (d.yy < 1 || d.mm < 1 || d.mm > 12 || d.dd < 1) return false;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (d.yy % 4 == 0 && d.yy % 100 != 0) || d.yy % 400 == 0;
  return d.dd <= kDays[d.mm - 1] + (d.mm == 2 && leap);
}

std::int64_t DateOrder(const Date& d) {
  // Each number shifted to 0..65535, so that negative ones order too.
  const auto u = [](std::int16_t v) { return static_cast<std::int64_t>(v) + 32768; };
  // Each part fits its own 16 bits, so the year outweighs the month and the month the day. Year -1
  // becomes 32767 and year 0 becomes 32768, which keeps them in order.
  return (u(d.yy) << 32) | (u(d.mm) << 16) | u(d.dd);
}

namespace {
// Whether the folded needle is in the field's text, folded as it is read.
bool Holds(std::string_view text, std::string_view folded) {
  if (folded.empty()) return true;
  if (folded.size() > text.size()) return false;
  // The buffer is fixed, so a field's text must not be longer than kLongestField + 1 bytes.
  char buf[kLongestField + 1];
  for (std::size_t i = 0; i < text.size(); ++i)
    buf[i] = static_cast<char>(cp866::kFold[static_cast<std::uint8_t>(text[i])]);
  return std::string_view(buf, text.size()).find(folded) != std::string_view::npos;
}

bool FieldHolds(const persone& p, const FieldDef& f, std::string_view folded) {
  // FieldBytes may put a date's text here, so the buffer has to last until Holds has read the
  // view.
  char date[24];
  return Holds(FieldBytes(p, f, date), folded);
}
}  // namespace

bool Filter::Matches(const persone& p) const {
  // Every text must be found, but each may be in a different field; those in where must be in the
  // field they name.
  for (const std::string& text : anywhere)
    if (std::none_of(kFields.begin(), kFields.end(), [&](const FieldDef& f) { return FieldHolds(p, f, text); }))
      return false;
  for (const auto& [field, text] : where)
    if (!FieldHolds(p, Def(field), text)) return false;
  // Both bounds are inclusive: a card dated exactly from or to is kept.
  const std::int64_t at = DateOrder(DateOf(p));
  if (from && at < DateOrder(*from)) return false;
  if (to && at > DateOrder(*to)) return false;
  return true;
}

void SortForScripts(std::vector<const persone*>& cards, const std::vector<SortKey>& keys) {
  if (keys.empty()) return;
  // Each card's keys made once: the ranks of its texts' bytes, its dates.
  const std::size_t n = cards.size();
  // For each key only one of the two is filled, and the comparison below tells which by whether
  // dates[k] is empty.
  std::vector<std::vector<std::string>> ranks(keys.size());
  std::vector<std::vector<std::int64_t>> dates(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const FieldDef& f = Def(keys[k].field);
    if (f.IsDate()) {
      dates[k].resize(n);
      for (std::size_t i = 0; i < n; ++i) dates[k][i] = DateOrder(DateOf(*cards[i]));
      continue;
    }
    ranks[k].resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string_view text(TextOf(*cards[i], f.field), TextLength(*cards[i], f.field));
      std::string& r = ranks[k][i];
      r.resize(text.size());
      for (std::size_t j = 0; j < text.size(); ++j)
        r[j] = static_cast<char>(cp866::kCollate[static_cast<std::uint8_t>(text[j])]);
    }
  }
  // Positions are sorted rather than the cards, so that ranks and dates still line up with the
  // cards they were made from.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      int c = 0;
      if (!dates[k].empty()) c = dates[k][a] < dates[k][b] ? -1 : dates[k][a] > dates[k][b];
      else c = ranks[k][a].compare(ranks[k][b]);  // ranks fit a char: compared as unsigned
      // The first key that differs decides. Descending turns round that key alone, and cards equal
      // in all keys keep their earlier order.
      if (c != 0) return keys[k].descending ? c > 0 : c < 0;
    }
    return false;
  });
  std::vector<const persone*> sorted(n);
  for (std::size_t i = 0; i < n; ++i) sorted[i] = cards[order[i]];
  cards = std::move(sorted);
}
