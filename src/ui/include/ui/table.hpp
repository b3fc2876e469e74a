// The employee table: its frame on rows 2-24, up to 18 records on rows 5-22,
// one highlighted row, and scrolling one record at a time.
#pragma once

#include <cstdint>

#include "core/cardlist.hpp"
#include "screen/console.hpp"

inline constexpr int kTableRows = 18;

// What the table shows of the list.
struct TableView {
  std::int16_t ActiveStr = 0;  // highlighted table row 1..18, 0 for none
  std::int16_t First = 1;      // id shown in table row 1
  std::int16_t Last = 0;       // id shown in the last painted row

  // The id of the record in table row a (1..18).
  int IdAt(int a) const { return First + a - 1; }
  // A list just loaded: row 1 on the first record, highlighted.
  void FromTop() { First = ActiveStr = 1; }
  // After an append: a list that had no row highlighted shows from the top.
  void EnsureHighlight() {
    if (First == 0) First = 1;
    if (ActiveStr == 0) ActiveStr = 1;
  }
};

void DrawTable(Console& con);
void output(Console& con, CardList& list, TableView& view);
void ActStr(Console& con, CardList& list, const TableView& view, int a);
void DeActStr(Console& con, CardList& list, const TableView& view, int a);
void ScrollUp(Console& con, CardList& list, TableView& view);
void ScrollDown(Console& con, CardList& list, TableView& view);
// Deletes the record shown in table row a (0 or 1..18); the highlight stays
// on its row, or moves up one where the last record went.
void DelItem(CardList& list, TableView& view, std::int16_t a);

// The date of hiring as "%d.%d.%d" at the cursor, in the current colours or
// keeping the cells'; returns its length.
int WriteDate(Console& con, const persone& p, bool keep);

// "%-Ns" of a zero-terminated field: exactly width bytes, cut or blank-filled.
void FitField(char* out, const char* field, std::size_t size, int width);
