// The screen frame: the blue start screen, the grey exit screen, the two
// cursor shapes and the clearing of the work area (rows 2-24).
#pragma once

#include <cstdint>

#include "screen/console.hpp"

// The parameter block of the video service: the function number and the
// cursor's start and end scan lines are all the program sets.
struct VideoRegs {
  std::uint8_t ah = 0;  // function
  std::uint8_t ch = 0;  // start scan line; bit 5 switches the cursor off
  std::uint8_t cl = 0;  // end scan line
};
// The video service as the console model offers it: function 1 sets the
// cursor type; no other function is used.
void VideoService(Console& con, const VideoRegs& regs);

void ResetScreen(Console& con);
void RestoreScreen(Console& con);
void HideCursor(Console& con);
void ShowCursor(Console& con);
void ClrWorkSpace(Console& con);
