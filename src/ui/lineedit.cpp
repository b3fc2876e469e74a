#include "ui/lineedit.hpp"

#include <algorithm>
#include <string>

#include "core/cardfile.hpp"

namespace {
// What would end a card file's line, or the file, where it is read back.
bool Refused(int c) { return c == '\n' || c == kEndOfFile; }
bool Control(int c) { return c < 32 || c == 127; }

void EraseLeft(Console& con, bool keep) {
  con.MoveTo(con.CursorX() - 1, con.CursorY());
  con.Write(" ", keep);
  con.MoveTo(con.CursorX() - 1, con.CursorY());
}
}  // namespace

void getstr(Console& con, Keyboard& kb, char* s, std::int16_t n, Takes takes) {
  int i = 0;
  for (;;) {
    const int c = kb.ReadKey();
    if (c == key::kEnter) break;
    if (c == key::kBackspace) {
      if (i > 0) {
        EraseLeft(con, false);
        --i;
      }
      continue;
    }
    if (c == 0) {
      kb.ReadKey();  // an extended key is dropped whole
      continue;
    }
    if (Refused(c) || (takes == Takes::kPrintable && Control(c)) || i >= n - 1) continue;
    const char ch = static_cast<char>(c);
    con.Write(std::string_view(&ch, 1));
    s[i++] = ch;
  }
  s[i] = '\0';
}

int DateField::Read(Console& con, Keyboard& kb, Date& out) {
  if (echoed_to_ >= x_) {
    con.MoveTo(x_, y_);
    con.WriteKeep(std::string(static_cast<std::size_t>(echoed_to_ - x_ + 1), ' '));
  }
  con.MoveTo(x_, y_);
  DateScan scan;
  for (;;) {
    std::string line;
    for (;;) {
      const int c = kb.ReadKey();
      if (c == key::kEnter) break;
      if (c == 0) {
        kb.ReadKey();
        continue;
      }
      if (c == key::kBackspace) {
        if (!line.empty()) {
          EraseLeft(con, true);
          line.pop_back();
        }
        continue;
      }
      if (Refused(c) || con.CursorX() > right_) continue;
      const char ch = static_cast<char>(c);
      echoed_to_ = std::max(echoed_to_, con.CursorX());
      con.WriteKeep(std::string_view(&ch, 1));
      line += ch;
    }
    if (scan.Feed(line)) break;
  }
  out = scan.date();
  return scan.converted();
}
