// Framed boxes over the work area, labelled fields, and the message box.
#pragma once

#include "screen/console.hpp"
#include "screen/keyboard.hpp"

// A single-line frame with the top on row y1 and the bottom on row y2, its
// sides in columns l and r, written keeping colours.
void DrawFrame(Console& con, int l, int y1, int r, int y2);

// The one save slot that boxes and drop-downs share: what the rectangle
// holds now, and putting it back.
void SaveToSlot(Console& con, int x1, int y1, int x2, int y2);
void RestoreSlot(Console& con);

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
