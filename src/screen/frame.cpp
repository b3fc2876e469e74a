#include "screen/frame.hpp"

void ResetScreen(Console& con) {
  // The foreground stays what the console had: every cell is repainted by
  // the menu bar and the table right after.
  con.textbackground(BLACK);
  con.Clear(1, 1, Console::kCols, Console::kRows);
  con.textbackground(BLUE);
  con.Clear(1, 1, 80, 25);
}

void RestoreScreen(Console& con) {
  con.SetColors(LIGHTGRAY, BLACK);
  con.Clear(1, 1, 80, 25);
  con.gotoxy(1, 1);
}

void HideCursor(Console& con) { con.SetCursorType(0x20, 0x20); }

void ShowCursor(Console& con) { con.SetCursorType(7, 8); }

void ClrWorkSpace(Console& con) {
  con.SetColors(WHITE, BLUE);
  con.Clear(1, 2, 80, 24);
}
