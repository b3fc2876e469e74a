// The date of hiring as text: "%d.%d.%d", as shown, stored and typed.
#pragma once

#include <cstdint>
#include <string_view>

struct Date {
  std::int16_t dd = 0, mm = 0, yy = 0;
};

// Writes "d.m.y" (shortest form, minus sign when negative) into out, which
// holds at least 21 bytes; returns the length, without the zero written after.
int FormatDate(char* out, std::int16_t dd, std::int16_t mm, std::int16_t yy);

// Reads "%d.%d.%d" from typed lines by the rules of formatted input: white
// space, line ends included, is skipped before each number, so a line that
// ends before a number asks for the next line; a number is an optional sign
// and decimal digits; each point follows its number directly; whatever comes
// after the third number is left unread. A number outside -32768..32767 is not
// converted, which ends the read.
class DateScan {
 public:
  // Takes one typed line (without its line end); true once the read is over.
  bool Feed(std::string_view line);
  int converted() const { return count_; }
  Date date() const { return {vals_[0], vals_[1], vals_[2]}; }

 private:
  int step_ = 0;  // 0, 2, 4: a number; 1, 3: a point
  int count_ = 0;
  std::int16_t vals_[3] = {};
};

// A date given as one line (in a card file, a CSV field, a cell), read by
// the same rules as a typed one: what converts, 0 for the rest, numbers
// clamped to the 16-bit range; and how the line was written.
struct DateLine {
  Date date;
  bool exact = false;          // three numbers with points between, nothing else, none clamped
  bool clamped = false;        // a number outside -32768..32767
  bool plain = true;           // no white space and no '+': as this program writes dates
  bool leading_zero = false;   // a number such as 04: a spreadsheet's rewriting
};
DateLine ReadDateLine(std::string_view line);
