/*
 * Draws and drives the modal menu: a bar on row 1 and one drop-down at a time below it. MenuTables
 * carries the captions together with their screen positions: DrawMenu fills in the bar's columns,
 * DrawSubMenu the drop-down's width and rows, and the painting helpers read them back, so DrawMenu
 * has to run on the same tables before menu(). That loop alternates MenuNav's Paint and Step until
 * Step yields a value.
 */
#include "ui/menu.hpp"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "core/cp866.hpp"
#include "screen/box.hpp"
#include "screen/frame.hpp"
#include "ui/fieldcommands.hpp"

MenuTables::MenuTables()
    : mitem{{1, "Файл"_cp}, {2, "Сотрудник"_cp}, {3, "Поиск по"_cp}, {4, "Сортировка по"_cp}, {0, nullptr}},
      sitem{{1, 1, action::kNew, "Новый"_cp},
            {1, 2, action::kOpen, "Открыть"_cp},
            {1, 3, action::kSave, "Сохранить"_cp},
            {1, 4, action::kExit, "Выход"_cp},
            {2, 1, action::kAdd, "Добавить"_cp},
            {2, 2, action::kDelete, "Удалить"_cp}} {
  // "Поиск по" and "Сортировка по": a row for each field, in its order.
  SItem* at = sitem + 6;
  // Positions 1 to 4 of bar item 3 land in sitem[6..9], those of item 4 in sitem[10..13], and the
  // terminator in sitem[14], the array's last place.
  for (const auto bar : {3, 4})
    for (std::int16_t n = 1; const FieldCommands& c : kFieldCommands)
      *at++ = {static_cast<std::int16_t>(bar), n++, bar == 3 ? c.find : c.sort, c.caption};
  *at = {0, 0, 0, nullptr};
}

namespace {

constexpr int kNormalFg = BLACK, kNormalBg = LIGHTGRAY;
// PaintBar and PaintSub tell a highlight by its foreground alone, so kHighFg must differ from
// kNormalFg or the focus would follow items being un-highlighted.
constexpr int kHighFg = LIGHTGRAY, kHighBg = BLACK;

// " %s ": a caption with a blank on either side.
void Caption(Console& con, const char* name, bool keep) {
  // snprintf cuts a caption of more than 37 bytes, and its closing blank goes first.
  char text[40];
  std::snprintf(text, sizeof text, " %s ", name);
  con.Write(text, keep);
}

MItem* Bar(MenuTables& m, int n) {
  for (MItem* i = m.mitem; i->id != 0; ++i)
    if (i->id == n) return i;
  return nullptr;
}

// Positions restart at 1 under each bar item, so both numbers are needed to find an entry.
SItem* Sub(MenuTables& m, int mi, int n) {
  for (SItem* i = m.sitem; i->id != 0; ++i)
    if (i->id == mi && i->id2 == n) return i;
  return nullptr;
}

void PaintBar(Console& con, MenuTables& m, int n, int fg, int bg) {
  const MItem* item = Bar(m, n);
  if (!item) return;
  con.SetColors(fg, bg);
  con.MoveTo(item->x1, 1);
  Caption(con, item->name, false);
  if (fg == kHighFg) con.SetFocus({item->x1 + 1, 1});  // the caption's first letter
}

void PaintSub(Console& con, MenuTables& m, int mi, int n, int fg, int bg) {
  const MItem* bar = Bar(m, mi);
  const SItem* item = Sub(m, mi, n);
  if (!bar || !item) return;
  con.SetColors(fg, bg);
  // Clearing the full inner width makes the bar of colour equally long for each entry: under
  // "Файл" (x1 = 2, max = 9) it covers columns 3 to 13, while " Выход " alone would reach only
  // column 9.
  con.Clear(bar->x1 + 1, item->y, bar->x1 + bar->max + 2, item->y);
  con.MoveTo(bar->x1 + 1, item->y);
  Caption(con, item->name, false);
  if (fg == kHighFg) con.SetFocus({bar->x1 + 2, item->y});
}

}  // namespace

void DrawMenu(Console& con, MenuTables& m) {
  con.SetColors(kNormalFg, kNormalBg);
  con.Clear(1, 1, 80, 1);
  con.MoveTo(2, 1);
  for (MItem* i = m.mitem; i->id != 0; ++i) {
    i->x1 = static_cast<std::int16_t>(con.CursorX());
    Caption(con, i->name, true);
    // The cursor already stands one past the trailing blank. The first caption takes columns 2 to
    // 7, so the next one starts at 8.
    i->x2 = static_cast<std::int16_t>(con.CursorX() - 1);
  }
}

void Activate(Console& con, MenuTables& m, int n) { PaintBar(con, m, n, kHighFg, kHighBg); }
void DeActivate(Console& con, MenuTables& m, int n) { PaintBar(con, m, n, kNormalFg, kNormalBg); }

void DrawSubMenu(Console& con, MenuTables& m, int n) {
  int items = 0, maxlen = 0;
  for (const SItem* i = m.sitem; i->id != 0; ++i) {
    if (i->id != n) continue;
    ++items;
    // Captions are CP866, one byte a character, so strlen gives columns.
    maxlen = std::max(maxlen, static_cast<int>(std::strlen(i->name)));
  }
  int x = 0;
  for (MItem* i = m.mitem; i->id != 0; ++i)
    if (i->id == n) {
      x = i->x1;
      i->max = static_cast<std::int16_t>(maxlen);
    }
  con.SetColors(kNormalFg, kNormalBg);
  const int right = x + maxlen + 3, bottom = items + 3;
  // Save before clearing, or closing would bring back blanks. The patch is one column wider than
  // the frame on either side: for "Сотрудник" (x = 8, maxlen = 8, two entries) the frame spans
  // columns 8 to 19 and rows 2 to 5, the patch columns 7 to 20.
  SaveToSlot(con, x - 1, 2, right + 1, bottom);
  con.Clear(x - 1, 2, right + 1, bottom);
  DrawFrame(con, x, 2, right, bottom);

  int row = 3;
  for (SItem* i = m.sitem; i->id != 0; ++i) {
    if (i->id != n) continue;
    con.MoveTo(x + 1, row);
    Caption(con, i->name, true);
    // PaintSub finds the entry's row through this, so an entry can be highlighted only after its
    // drop-down was drawn.
    i->y = static_cast<std::int16_t>(row++);
  }
}

void ActivateSub(Console& con, MenuTables& m, int mi, int n) { PaintSub(con, m, mi, n, kHighFg, kHighBg); }
void DeActivateSub(Console& con, MenuTables& m, int mi, int n) { PaintSub(con, m, mi, n, kNormalFg, kNormalBg); }

void DelSubMenu(Console& con) { RestoreSlot(con); }

namespace {

// A number within 1..k one step down (dir -1) or up (+1), wrapping around.
int Wrap(int v, int k, int dir) {
  if (dir < 0) return v == 1 ? k : v - 1;
  return v == k ? 1 : v + 1;
}

}  // namespace

MenuNav::MenuNav(Console& con, MenuTables& m) : con_(con), m_(m) {
  for (const MItem* i = m.mitem; i->id != 0; ++i) ++MaxMenuItem;
}

void MenuNav::Paint() {
  if (ActiveSubMenu == 0) {  // the bar
    // Forgetting the count here makes the next drop-down opened from the bar count its own
    // entries.
    MaxSubMenuItem = 0;
    Activate(con_, m_, ActiveMenu);
    return;
  }
  if (MaxSubMenuItem == 0)
    for (const SItem* i = m_.sitem; i->id != 0; ++i)
      if (i->id == ActiveMenu) ++MaxSubMenuItem;
  ActivateSub(con_, m_, ActiveMenu, ActiveSubMenu);
}

// The transitions, one row per state and key; a key not here does nothing.
const MenuNav::Transition MenuNav::kTransitions[] = {
    {false, key::kEnter, &MenuNav::Open, 0},   {false, key::kDown, &MenuNav::Open, 0},
    {false, key::kLeft, &MenuNav::Along, -1},  {false, key::kRight, &MenuNav::Along, 1},
    {false, key::kEsc, &MenuNav::Leave, 0},    {true, key::kUp, &MenuNav::Within, -1},
    {true, key::kDown, &MenuNav::Within, 1},   {true, key::kLeft, &MenuNav::Across, -1},
    {true, key::kRight, &MenuNav::Across, 1},  {true, key::kEsc, &MenuNav::Close, 0},
    {true, key::kEnter, &MenuNav::Choose, 0},
};

std::optional<int> MenuNav::Step(Key k) {
  const bool dropped = ActiveSubMenu != 0;
  for (const Transition& t : kTransitions)
    if (t.dropped == dropped && t.key == k.code) return (this->*t.act)(t.dir);
  // An empty optional keeps the menu open; a 0 would end it.
  return std::nullopt;
}

std::optional<int> MenuNav::Open(int) {
  // The bar item keeps its highlight while its drop-down is open; Across, Choose or Leave takes it
  // off.
  DrawSubMenu(con_, m_, ActiveMenu);
  ActiveSubMenu = 1;
  return std::nullopt;
}

std::optional<int> MenuNav::Along(int dir) {
  DeActivate(con_, m_, ActiveMenu);
  ActiveMenu = Wrap(ActiveMenu, MaxMenuItem, dir);
  return std::nullopt;
}

std::optional<int> MenuNav::Leave(int) {
  DeActivate(con_, m_, ActiveMenu);
  return 0;
}

std::optional<int> MenuNav::Within(int dir) {
  DeActivateSub(con_, m_, ActiveMenu, ActiveSubMenu);
  ActiveSubMenu = Wrap(ActiveSubMenu, MaxSubMenuItem, dir);
  return std::nullopt;
}

std::optional<int> MenuNav::Across(int dir) {
  // The old bar item goes normal while its drop-down is still open; then the
  // new one opens over the restored screen.
  DeActivate(con_, m_, ActiveMenu);
  DelSubMenu(con_);
  ActiveMenu = Wrap(ActiveMenu, MaxMenuItem, dir);
  Activate(con_, m_, ActiveMenu);
  DrawSubMenu(con_, m_, ActiveMenu);
  ActiveSubMenu = 1;
  // ActiveSubMenu never passes through 0 here, so Paint would keep the old count. Going from
  // "Файл" (4 entries) to "Сотрудник" (2), Down could then step to a position 3 that does not
  // exist.
  MaxSubMenuItem = 0;
  return std::nullopt;
}

std::optional<int> MenuNav::Close(int) {
  DelSubMenu(con_);
  ActiveSubMenu = 0;
  return std::nullopt;
}

std::optional<int> MenuNav::Choose(int) {
  DelSubMenu(con_);
  DeActivate(con_, m_, ActiveMenu);
  const SItem* chosen = Sub(m_, ActiveMenu, ActiveSubMenu);
  return chosen ? chosen->action : 0;
}

int menu(Console& con, Keyboard& kb, MenuTables& m) {
  // The focus goes back where it was when the menu is left.
  struct KeepFocus {
    Console& con;
    Console::Point at = con.Focus();
    // As a destructor this covers each way out, an exception included. The focus is read before
    // the first Paint, which moves it.
    ~KeepFocus() { con.SetFocus(at); }
  } keep{con};
  HideCursor(con);
  MenuNav nav(con, m);
  for (;;) {
    nav.Paint();  // every turn begins with the current highlight
    // The test is whether a value is there, not whether it is nonzero: Leave's 0 must end the loop
    // too.
    if (const std::optional<int> chosen = nav.Step(ReadWholeKey(kb))) return *chosen;
  }
}
