// Framed boxes over the work area, labelled fields, and the message box.
#pragma once

#include "screen/console.hpp"
#include "screen/keyboard.hpp"

// Opens a box over the rectangle, saving what it covers in the save slot;
// leaves black on light grey.
void DrawBox(Console& con, int x1, int y1, int x2, int y2, const char* s);
// Puts back what the last DrawBox covered.
void DelBox(Console& con);
// A label area of l1 columns (black on green), then an input area of l2
// columns (white on blue); leaves white on blue, which line input relies on.
void TextField(Console& con, int x, int y, const char* text, int l1, int l2);
// Shows s on rows 11-13, centred, waits for a key, restores what it covered.
// Has a save buffer of its own, so it may open over a box.
void message(Console& con, Keyboard& kb, const char* s);
