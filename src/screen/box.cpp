/*
 * Draws framed boxes and labelled fields into the console's cells, and puts back what the boxes
 * covered. DrawBox copies the rectangle and the focus into the console's one slot before it
 * paints, and DelBox copies them back, so a second DrawBox before DelBox overwrites the first
 * one's copy. message keeps its copy in a local buffer and leaves the slot alone.
 */
#include "screen/box.hpp"

#include <cstring>

#include "core/cp866.hpp"

// WriteKeep changes characters only, so the frame takes the colours already in the cells; both
// callers here clear the rectangle first.
void DrawFrame(Console& con, int l, int y1, int r, int y2) {
  for (int x = l + 1; x <= r - 1; ++x) {
    con.MoveTo(x, y1);
    con.WriteKeep("─"_cp);
    con.MoveTo(x, y2);
    con.WriteKeep("─"_cp);
  }
  for (int y = y1 + 1; y <= y2 - 1; ++y) {
    con.MoveTo(l, y);
    con.WriteKeep("│"_cp);
    con.MoveTo(r, y);
    con.WriteKeep("│"_cp);
  }
  con.MoveTo(l, y1);
  con.WriteKeep("┌"_cp);
  con.MoveTo(r, y1);
  con.WriteKeep("┐"_cp);
  con.MoveTo(l, y2);
  con.WriteKeep("└"_cp);
  con.MoveTo(r, y2);
  con.WriteKeep("┘"_cp);
}

void SaveToSlot(Console& con, int x1, int y1, int x2, int y2) {
  TxtBuf& slot = con.txtbuf;
  slot.x1 = static_cast<std::int16_t>(x1);
  slot.y1 = static_cast<std::int16_t>(y1);
  slot.x2 = static_cast<std::int16_t>(x2);
  slot.y2 = static_cast<std::int16_t>(y2);
  con.Save(x1, y1, x2, y2, slot.buf);
  con.slot_focus = con.Focus();
}

void RestoreSlot(Console& con) {
  const TxtBuf& slot = con.txtbuf;
  con.Restore(slot.x1, slot.y1, slot.x2, slot.y2, slot.buf);
  con.SetFocus(con.slot_focus);
}

namespace {

int Len(const char* s) { return static_cast<int>(std::strlen(s)); }

}  // namespace

void DrawBox(Console& con, int x1, int y1, int x2, int y2, const char* s) {
  SaveToSlot(con, x1, y1, x2, y2);
  con.SetColors(BLACK, LIGHTGRAY);
  con.Clear(x1, y1, x2, y2);
  DrawFrame(con, x1 + 1, y1, x2 - 1, y2);
  con.MoveTo(x1 + (x2 - x1 - Len(s)) / 2, y1 + 1);
  con.SetFocus({con.CursorX(), con.CursorY()});  // the title is the box's first line
  con.WriteKeepLn(s);
}

void DelBox(Console& con) { RestoreSlot(con); }

void TextField(Console& con, int x, int y, const char* text, int l1, int l2) {
  con.SetColors(BLACK, GREEN);
  con.Clear(x, y, x + l1 - 1, y);
  con.MoveTo(x, y);
  con.Write(text);
  con.SetColors(WHITE, BLUE);
  // A label longer than l1 has run on into the input area, and this second clear wipes the excess.
  con.Clear(x + l1, y, x + l1 + l2 - 1, y);
}

void message(Console& con, Keyboard& kb, const char* s) {
  // Three rows about the middle of the screen, three blanks and the frame
  // on either side of the text.
  constexpr int kTop = 11, kBottom = 13, kCentre = 74, kMargin = 6;
  const int len = Len(s);
  // With 10 characters x1 is 32 and x2 is 48, and the text starts at column 35. Up to 72
  // characters keep x1 on the screen.
  const int x1 = (kCentre - len) / 2;
  const int x2 = x1 + len + kMargin;
  std::uint8_t saved[sizeof(TxtBuf::buf)];
  con.Save(x1, kTop, x2, kBottom, saved);
  con.SetColors(BLACK, LIGHTGRAY);
  con.Clear(x1, kTop, x2, kBottom);
  DrawFrame(con, x1 + 1, kTop, x2 - 1, kBottom);
  con.MoveTo(x1 + (x2 - x1 - len) / 2, (kTop + kBottom) / 2);
  const Console::Point focus = con.Focus();
  con.SetFocus({con.CursorX(), con.CursorY()});
  con.WriteKeepLn(s);
  PressKey(kb);
  con.Restore(x1, kTop, x2, kBottom, saved);
  con.SetFocus(focus);
}
