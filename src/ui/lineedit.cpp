#include "ui/lineedit.hpp"

#include <algorithm>
#include <string>

#include "core/cardformat.hpp"

namespace {
// What would end a card file's line, or the file, where it is read back.
bool Refused(int c) { return c == '\n' || c == kEndOfFile; }
bool Control(int c) { return c < 32 || c == 127; }

// The one line editor: reads keys until Enter, echoing at the cursor each
// character that `takes` lets in (in the current colours, or keeping the
// cells' when `keep`); Backspace erases the last one. Extended keys and
// what would break a card file's line are dropped.
template <class Takes>
std::string EditLine(Console& con, Keyboard& kb, bool keep, Takes takes) {
  std::string line;
  for (;;) {
    const Key k = ReadWholeKey(kb);
    if (k.extended) continue;
    if (k.code == key::kEnter) return line;
    if (k.code == key::kBackspace) {
      if (!line.empty()) {
        con.MoveTo(con.CursorX() - 1, con.CursorY());
        con.Write(" ", keep);
        con.MoveTo(con.CursorX() - 1, con.CursorY());
        line.pop_back();
      }
      continue;
    }
    if (Refused(k.code) || !takes(k.code, line.size())) continue;
    const char ch = static_cast<char>(k.code);
    con.Write(std::string_view(&ch, 1), keep);
    line += ch;
  }
}
}  // namespace

void getstr(Console& con, Keyboard& kb, char* s, std::int16_t n, Takes takes) {
  const std::string line = EditLine(con, kb, false, [&](int c, std::size_t len) {
    return !(takes == Takes::kPrintable && Control(c)) && static_cast<int>(len) < n - 1;
  });
  line.copy(s, line.size());
  s[line.size()] = '\0';
}

int DateField::Read(Console& con, Keyboard& kb, Date& out) {
  if (echoed_to_ >= x_) {
    con.MoveTo(x_, y_);
    con.WriteKeep(std::string(static_cast<std::size_t>(echoed_to_ - x_ + 1), ' '));
  }
  con.MoveTo(x_, y_);
  DateScan scan;
  for (;;) {
    const std::string line = EditLine(con, kb, true, [&](int, std::size_t) {
      if (con.CursorX() > right_) return false;
      echoed_to_ = std::max(echoed_to_, con.CursorX());
      return true;
    });
    if (scan.Feed(line)) break;
  }
  out = scan.date();
  return scan.converted();
}
