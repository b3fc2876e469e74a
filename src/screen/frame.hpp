// The screen frame: the blue start screen, the grey exit screen, the two
// cursor shapes and the clearing of the work area (rows 2-24).
#pragma once

#include "screen/console.hpp"

void ResetScreen(Console& con);
void RestoreScreen(Console& con);
void HideCursor(Console& con);
void ShowCursor(Console& con);
void ClrWorkSpace(Console& con);
