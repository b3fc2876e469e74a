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

void VideoService(Console& con, const VideoRegs& regs) {
  if (regs.ah == 1) con.SetCursorType(regs.ch, regs.cl);
}

void HideCursor(Console& con) {
  VideoRegs regs;
  regs.ah = 1;
  regs.ch = 0x20;
  regs.cl = 0x20;
  VideoService(con, regs);
}

void ShowCursor(Console& con) {
  VideoRegs regs;
  regs.ah = 1;
  regs.ch = 7;  // a thin line: scan lines 7 and 8 of the cell
  regs.cl = 8;
  VideoService(con, regs);
}

void ClrWorkSpace(Console& con) {
  con.SetColors(WHITE, BLUE);
  con.Clear(1, 2, 80, 24);
}
