// Finding and ordering cards for scripts, apart from the screen's search and
// sorts (which keep their own byte-exact rules): text is matched case
// folded with ё as е, and ordered as Russian is, stably.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cardlist.hpp"

// A CP866 text folded for matching: each byte through cp866::kFold.
std::string Folded(std::string_view cp866_text);

// Whether a date is one of the calendar's: a month 1..12, a day of that
// month, a year from 1 (the proleptic Gregorian calendar).
bool IsCalendarDate(const Date& d);
// The dates of cards in order: by year, month, day, whatever the numbers.
std::int64_t DateOrder(const Date& d);
inline Date DateOf(const persone& p) { return {p.dd, p.mm, p.yy}; }

// What cards a script asks for: every condition must hold.
struct Filter {
  std::vector<std::string> anywhere{};                 // folded texts found in some field
  std::vector<std::pair<Field, std::string>> where{};  // a folded text found in that field
  std::optional<Date> from{}, to{};                    // hired on or after, on or before
  bool Matches(const persone& p) const;
  bool empty() const { return anywhere.empty() && where.empty() && !from && !to; }
};

struct SortKey {
  Field field;
  bool descending = false;
};
// Puts cards in the order of the keys, one after another: texts in Russian
// alphabetical order (case folded, ё after е), dates as dates; cards equal
// by every key keep the order they came in.
void SortForScripts(std::vector<const persone*>& cards, const std::vector<SortKey>& keys);
