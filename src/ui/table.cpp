#include "ui/table.hpp"

#include <cstring>

#include "core/cp866.hpp"
#include "core/date.hpp"

namespace {

constexpr int kTopRow = 5;  // screen row of table row 1

// The columns, from the fields: each begins after the line that ends the
// one before it, and the last ends at the frame.
constexpr int kTableWidth = 80;
static_assert([] {
  int x = 2;
  for (const FieldDef& f : kFields) {
    if (f.column != x || f.width < 1) return false;
    x = f.column + f.width + 1;
  }
  return x == kTableWidth + 1;
}());

// One record's cells, as output and the highlight write them.
void WriteRow(Console& con, const persone& p, int y, bool keep) {
  char text[kTableWidth + 1];
  for (const FieldDef& f : kFields) {
    con.MoveTo(f.column, y);
    if (!f.IsDate()) {
      FitField(text, TextOf(p, f.field), f.size, f.width);
      con.Write(text, keep);
      continue;
    }
    const int len = WriteDate(con, p, keep);
    if (keep && len < f.width) {
      // Blank the rest of the column, so no tail of a longer date stays beside it.
      static constexpr char kBlanks[] = "                                ";
      static_assert(sizeof kBlanks > static_cast<std::size_t>(Def(Field::kDate).width));
      con.WriteKeep(std::string_view(kBlanks, static_cast<std::size_t>(f.width - len)));
    }
  }
}

void PaintRow(Console& con, CardList& list, const TableView& view, int a, int fg, int bg) {
  if (a == 0 || list.count == 0) return;
  const persone* p = list.Seek(view.IdAt(a));
  if (!p) return;
  con.SetColors(fg, bg);
  WriteRow(con, *p, a + kTopRow - 1, false);
  if (bg == BLACK) con.SetFocus({2, a + kTopRow - 1});  // the highlight has the focus
}

}  // namespace

int WriteDate(Console& con, const persone& p, bool keep) {
  char date[24];
  const int len = FormatDate(date, p.dd, p.mm, p.yy);
  con.Write(std::string_view(date, static_cast<std::size_t>(len)), keep);
  return len;
}

void FitField(char* out, const char* field, std::size_t size, int width) {
  const std::size_t len = std::min(strnlen(field, size), static_cast<std::size_t>(width));
  std::memcpy(out, field, len);
  std::memset(out + len, ' ', static_cast<std::size_t>(width) - len);
  out[width] = '\0';
}

void DrawTable(Console& con) {
  con.SetColors(WHITE, BLUE);
  con.Clear(1, 2, 80, 25);
  con.MoveTo(1, 2);
  con.WriteKeep("╔══════════════════════════════╤═══════════════╤══════════════╤════════════════╗"_cp);
  con.MoveTo(1, 3);
  con.WriteKeep("║ ФИО                          │ Должность     │ Дата         │ Адрес          ║"_cp);
  con.MoveTo(1, 4);
  con.WriteKeep("╟──────────────────────────────┼───────────────┼──────────────┼────────────────╢"_cp);
  for (int y = 5; y <= 23; ++y) {
    for (int x : {1, 80}) {
      con.MoveTo(x, y);
      con.WriteKeep("║"_cp);
    }
    for (const FieldDef& f : kFields) {  // a line after each column but the last, which the frame closes
      if (&f == &kFields.back()) break;
      con.MoveTo(f.column + f.width, y);
      con.WriteKeep("│"_cp);
    }
  }
  con.SetFocus({2, kTopRow});  // where the first row will stand
  con.MoveTo(1, 24);
  con.WriteKeep("╚══════════════════════════════╧═══════════════╧══════════════╧════════════════╝"_cp);
}

void output(Console& con, CardList& list, TableView& view) {
  if (!list.beg || view.First == 0) return;
  persone* p = list.Seek(view.First);
  if (!p) return;
  for (int r = 1;; ++r) {
    WriteRow(con, *p, r + kTopRow - 1, true);
    view.Last = p->id;
    if (!p->next || r == kTableRows) break;
    p = p->next.get();
  }
  list.cur = p;
}

void ActStr(Console& con, CardList& list, const TableView& view, int a) {
  PaintRow(con, list, view, a, WHITE, BLACK);
}

void DeActStr(Console& con, CardList& list, const TableView& view, int a) {
  PaintRow(con, list, view, a, WHITE, BLUE);
}

void ScrollUp(Console& con, CardList& list, TableView& view) {
  const persone* p = list.Seek(view.Last);
  if (!p || !p->next) return;
  ++view.First;
  output(con, list, view);
}

void ScrollDown(Console& con, CardList& list, TableView& view) {
  const persone* p = list.Seek(view.First);
  if (!p || !p->prev) return;
  --view.First;
  output(con, list, view);
}

void DelItem(CardList& list, TableView& view, std::int16_t a) {
  if (a == 0 || list.count == 0) return;
  const int id = view.IdAt(a);
  const bool only = list.count == 1, last = id == list.count;
  if (!list.Remove(id)) return;  // not a painted row: nothing to delete
  if (only) {
    view = {0, 0, 0};
  } else if (last && --view.ActiveStr == 0) {
    // The last record stood in row 1 of a scrolled view: step the view back
    // one record so that row 1 shows the new last record.
    --view.First;
    view.ActiveStr = 1;
  }
}
