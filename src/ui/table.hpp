// The employee table: its frame on rows 2-24, up to 18 records on rows 5-22,
// one highlighted row, and scrolling one record at a time.
#pragma once

#include "core/cardlist.hpp"
#include "screen/console.hpp"

void DrawTable(Console& con);
void output(Console& con, CardList& list);
void ActStr(Console& con, CardList& list, int a);
void DeActStr(Console& con, CardList& list, int a);
void ScrollUp(Console& con, CardList& list);
void ScrollDown(Console& con, CardList& list);

// The date of hiring as "%d.%d.%d" at the cursor, in the current colours or
// keeping the cells'; returns its length.
int WriteDate(Console& con, const persone& p, bool keep);

// "%-Ns" of a zero-terminated field: exactly width bytes, cut or blank-filled.
void FitField(char* out, const char* field, std::size_t size, int width);
