#include "screen/frame.hpp"

void ResetScreen(Console& con) {
  // The foreground stays what the console had: every cell is repainted by
  // the menu bar and the table right after.
  con.SetBackground(BLACK);
  con.Clear(1, 1, Console::kCols, Console::kRows);
  con.SetBackground(BLUE);
  con.Clear(1, 1, Console::kCols, Console::kRows);
}

void RestoreScreen(Console& con) {
  con.SetColors(LIGHTGRAY, BLACK);
  con.Clear(1, 1, Console::kCols, Console::kRows);
  con.MoveTo(1, 1);
}

void VideoService(Console& con, const VideoRegs& regs) {
  if (regs.ah == 1) con.SetCursorType(regs.ch, regs.cl);
}

void HideCursor(Console& con) { VideoService(con, {1, 0x20, 0x20}); }

// A thin line: scan lines 7 and 8 of the cell.
void ShowCursor(Console& con) { VideoService(con, {1, 7, 8}); }

void ClrWorkSpace(Console& con) {
  con.SetColors(WHITE, BLUE);
  con.Clear(1, 2, Console::kCols, Console::kRows - 1);  // the work area
}
