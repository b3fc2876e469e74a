// What is wrong with a card file, line by line, without changing it: what
// reading it mends, cards given twice, and dates that are not what they
// seem.
#pragma once

#include <string>
#include <vector>

#include "core/cardformat.hpp"
#include "core/result.hpp"

struct Finding {
  enum Kind : std::uint8_t {
    kMended,      // reading changes this line: `mend` says how
    kDuplicate,   // the same card as the one at `first`
    kTwoDigitYear,
    kNoSuchDate,  // not a day of the calendar
  };
  Kind kind;
  long line;  // of the file, from 1
  Field field = Field::kName;
  Mend mend = Mend::kCut;
  long first = 0;  // the line where the same card stands first
  Date date{};     // as read
};

struct CheckResult {
  Result result;  // the file could not be opened or read
  std::vector<Finding> findings;  // in the order of the lines
};
CheckResult CheckCardFile(const std::string& path);
CheckResult CheckCards(CardReader& reader);
// The file's line on which a record's field stands: every record is four lines.
inline long LineOf(long record, Field f) {
  return record * static_cast<long>(kFields.size()) + static_cast<long>(f) + 1;
}
