// Line input with echo: getstr for text fields, DateField for the date.
#pragma once

#include <cstdint>

#include "core/date.hpp"
#include "screen/console.hpp"
#include "screen/keyboard.hpp"

// What a line takes besides Enter and Backspace. A record's field takes every
// other key as a character (it shows as its CP866 glyph); a file name takes
// no control character, so that Esc or Tab pressed at the prompt cannot make
// a name the user never meant.
enum class Takes { kAnyKey, kPrintable };

// Reads at most n-1 characters into s, echoing at the cursor in the current
// colours; Backspace erases, Enter ends. An extended key, a line feed and
// the byte 26 are dropped: they would break a card file's lines.
void getstr(Console& con, Keyboard& kb, char* s, std::int16_t n, Takes takes = Takes::kAnyKey);

// The date typed as "%d.%d.%d" at (x, y), echoed keeping the cells' colours
// and never past column `right`. Enter before a number, or after a point,
// reads on from the next line without moving the cursor.
class DateField {
 public:
  DateField(int x, int y, int right) : x_(x), y_(y), right_(right) {}
  // Blanks what earlier attempts echoed, keeping the colours; then reads one
  // attempt and returns how many numbers it converted.
  int Read(Console& con, Keyboard& kb, Date& out);

 private:
  int x_, y_, right_;
  int echoed_to_ = 0;  // rightmost column written so far
};
