/*
 * Draws the menu bar and its drop-downs on a console model and checks them by row text, by colours
 * and by comparing whole cell snapshots. A MenuScreen supplies a painted screen whose bar items
 * hold the column ranges that the tests and the drop-downs rely on. Drawing a drop-down records
 * the rectangle it covers in the console's txtbuf, and deleting it must bring back the earlier
 * cells exactly. The last test scripts keys into the menu loop and checks either the action it
 * returns or the state it is left in.
 */
#include <gtest/gtest.h>

#include "core/cp866.hpp"
#include "harness.hpp"
#include "screen/frame.hpp"
#include "ui/menu.hpp"
#include "ui/table.hpp"

namespace {
const Pair kNormal = kBox;
const Pair kHigh = kMenuHigh;

struct MenuScreen {
  Console con;
  MenuTables m;
  CardList list;
  TableView view;
  MenuScreen() {
    ResetScreen(con);
    DrawMenu(con, m);
    DrawTable(con);
    FillList(list, 5);
    ShowFromTop(con, list, view);  // a highlighted row under the drop-downs
  }
};
}  // namespace

TEST(Menu, BarAfterStart) {
  MenuScreen s;
  EXPECT_EQ(Row(s.con, 1), "  Файл  Сотрудник  Поиск по  Сортировка по" + std::string(38, ' '));
  EXPECT_TRUE(AllColors(s.con, 1, 1, 80, 1, kNormal));
  // Each item's band is its caption plus one space on both sides, so neighbouring bands touch:
  // "Файл" stands in columns 3 to 6 and its band is 2 to 7, with the next starting at 8.
  const int x1[] = {2, 8, 19, 29}, x2[] = {7, 18, 28, 43};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.m.mitem[i].x1, x1[i]);
    EXPECT_EQ(s.m.mitem[i].x2, x2[i]);
  }
  // An id of 0 ends the item table; the walk over sitem further down stops on the same mark.
  EXPECT_EQ(s.m.mitem[4].id, 0);
  const auto before = s.con.Cells();
  Activate(s.con, s.m, 3);
  EXPECT_TRUE(AllColors(s.con, 19, 1, 28, 1, kHigh));
  EXPECT_TRUE(AllColors(s.con, 1, 1, 18, 1, kNormal));
  EXPECT_TRUE(AllColors(s.con, 29, 1, 80, 1, kNormal));
  DeActivate(s.con, s.m, 3);
  EXPECT_TRUE(Same(s.con.Cells(), before));
  Activate(s.con, s.m, 9);  // no such item
  EXPECT_TRUE(Same(s.con.Cells(), before));
}

TEST(Menu, DropDownGeometry) {
  // The numbers follow from the bar item and its longest caption. For bar 1, x1 is 2 and
  // "Сохранить" has 9 letters, so the frame runs from 2 to 2 + 9 + 3 = 14 and the saved area is
  // one column wider on each side, 1 to 15. Four items under a top border on row 2 put the bottom
  // border on row 7.
  const struct {
    int bar, items, max;
    int save_x1, save_x2, save_y2;
    int frame_x1, frame_x2;
    std::vector<const char*> captions;
  } cases[] = {
      {1, 4, 9, 1, 15, 7, 2, 14, {"Новый", "Открыть", "Сохранить", "Выход"}},
      {2, 2, 8, 7, 20, 5, 8, 19, {"Добавить", "Удалить"}},
      {3, 4, 16, 18, 39, 7, 19, 38, {"Фамилии", "Должности", "Дате поступления", "Адресу"}},
      {4, 4, 16, 28, 49, 7, 29, 48, {"Фамилии", "Должности", "Дате поступления", "Адресу"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bar);
    MenuScreen s;
    const auto before = s.con.Cells();
    DrawSubMenu(s.con, s.m, c.bar);
    EXPECT_EQ(s.m.mitem[c.bar - 1].max, c.max);
    const TxtBuf& slot = s.con.txtbuf;
    EXPECT_EQ((std::vector<int>{slot.x1, slot.y1, slot.x2, slot.y2}), (std::vector<int>{c.save_x1, 2, c.save_x2, c.save_y2}));
    EXPECT_TRUE(AllColors(s.con, c.save_x1, 2, c.save_x2, c.save_y2, kNormal));
    const int w = c.frame_x2 - c.frame_x1 - 1;
    std::string bar;
    for (int i = 0; i < w; ++i) bar += "─";
    EXPECT_EQ(Row(s.con, 2, c.save_x1, c.save_x2), " ┌" + bar + "┐ ");
    EXPECT_EQ(Row(s.con, c.save_y2, c.save_x1, c.save_x2), " └" + bar + "┘ ");
    for (int i = 0; i < c.items; ++i) {
      const int y = 3 + i;
      std::string caption = c.captions[static_cast<std::size_t>(i)];
      // Padding is counted in CP866, where a letter is one byte and one column; the UTF-8 caption
      // has two bytes per Cyrillic letter. For "Новый" it is 11 - 1 - 5 = 5 spaces.
      const std::string enc = cp866::FromUtf8(caption);
      EXPECT_EQ(Row(s.con, y, c.save_x1, c.save_x2),
                " │ " + caption + std::string(static_cast<std::size_t>(w - 1) - enc.size(), ' ') + "│ ");
      for (const SItem* it = s.m.sitem; it->id != 0; ++it)
        if (it->id == c.bar && it->id2 == i + 1) {
          EXPECT_EQ(it->y, y);
        }
      // The highlight band spans the whole inside of the frame.
      ActivateSub(s.con, s.m, c.bar, i + 1);
      EXPECT_TRUE(AllColors(s.con, c.frame_x1 + 1, y, c.frame_x2 - 1, y, kHigh));
      EXPECT_EQ(ColorsAt(s.con, c.frame_x1, y), kNormal);
      EXPECT_EQ(ColorsAt(s.con, c.frame_x2, y), kNormal);
      DeActivateSub(s.con, s.m, c.bar, i + 1);
      EXPECT_TRUE(AllColors(s.con, c.frame_x1, y, c.frame_x2, y, kNormal));
    }
    EXPECT_TRUE(AllColors(s.con, c.save_x2 + 1, 2, 80, 2, {WHITE, BLUE}));  // nothing beside it
    DelSubMenu(s.con);
    EXPECT_TRUE(Same(s.con.Cells(), before));
  }
}

TEST(Menu, HighlightingNewWithinFile) {
  MenuScreen s;
  DrawSubMenu(s.con, s.m, 1);
  ActivateSub(s.con, s.m, 1, 1);
  EXPECT_EQ(Row(s.con, 3, 3, 13), " Новый     ");
  EXPECT_TRUE(AllColors(s.con, 3, 3, 13, 3, kHigh));
}

using namespace keys;

TEST(Menu, KeySequencesAndTheirActions) {
  // Actions are numbered through the drop-downs in bar order, 4 + 2 + 4 + 4 items: the second item
  // of bar 2 is 4 + 2 = 6 and the first of bar 4 is 11. Movement wraps both ways, so Left from
  // item 1 lands on 4 and Up from row 3 lands on row 6.
  const struct {
    const char* what;
    Keys keys;
    int action;  // -1: the menu is still open when the keys run out
    int bar_high;  // highlighted bar item while open, 0 when none
    int sub_row;   // highlighted drop-down row while open, 0 when none
  } cases[] = {
      {"F10 Esc", {Esc}, 0, 0, 0},
      {"Left", {Left}, -1, 4, 0},
      {"Left Right", {Left, Right}, -1, 1, 0},
      {"Enter", {Enter}, -1, 1, 3},
      {"Enter Up", {Enter, Up}, -1, 1, 6},
      {"Right Enter Down Down", {Right, Enter, Down, Down}, -1, 2, 3},
      {"Down Left Enter", {Down, Left, Enter}, 11, 0, 0},
      {"Down Left", {Down, Left}, -1, 4, 3},
      {"Enter Down Down Down Enter", {Enter, Down, Down, Down, Enter}, 4, 0, 0},
      {"Right Enter Down Enter", {Right, Enter, Down, Enter}, 6, 0, 0},
      {"Enter Esc", {Enter, Esc}, -1, 1, 0},
      {"Enter Esc Esc", {Enter, Esc, Esc}, 0, 0, 0},
      {"reopening starts at the top", {Enter, Down, Esc, Enter, Enter}, 1, 0, 0},
      {"Right from a drop-down starts at the top", {Enter, Down, Right, Left, Enter}, 1, 0, 0},
      {"P opens, H moves up", {Ch('P'), Ch('H'), Enter}, 4, 0, 0},
      {"K and M move on the bar", {Ch('K'), Ch('K'), Ch('M'), Ch('P'), Enter}, 11, 0, 0},
      {"H does nothing on the bar", {Ch('H')}, -1, 1, 0},
      {"Cyrillic, digits and F10 do nothing", {Type("Ж"), Ch('1'), F10, Enter, Type("Жя5"), F10, Enter}, 1, 0, 0},
      {"every item", {Left, Enter, Up, Enter}, 14, 0, 0},
      {"Поиск по, Дате поступления", {Right, Right, Enter, Down, Down, Enter}, 9, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MenuScreen s;
    const auto before = s.con.Cells();
    ScriptKeys kb;
    kb.Add(c.keys);
    // Stays -1 when the keys run out, because the menu is then abandoned before its result is
    // assigned.
    int action = -1;
    RunUntilKeysEnd([&] { action = menu(s.con, kb, s.m); });
    EXPECT_EQ(action, c.action);
    EXPECT_FALSE(s.con.CursorVisible());
    if (action >= 0) {
      EXPECT_TRUE(Same(s.con.Cells(), before)) << Dump(s.con);
      continue;
    }
    for (int b = 1; b <= 4; ++b) {
      const MItem& it = s.m.mitem[b - 1];
      EXPECT_EQ(ColorsAt(s.con, it.x1 + 1, 1), b == c.bar_high ? kHigh : kNormal) << "bar item " << b;
    }
    if (c.sub_row) {
      const MItem& it = s.m.mitem[c.bar_high - 1];
      // Four rows fit the longest drop-down. In the two-item one, row 5 has the corner "└" at x1,
      // so the border test skips it.
      for (int y = 3; y < 3 + 4; ++y)
        if (Row(s.con, y, it.x1, it.x1) == "│") {
          EXPECT_EQ(ColorsAt(s.con, it.x1 + 1, y), y == c.sub_row ? kHigh : kNormal) << "row " << y;
        }
    } else {
      // No drop-down: the table's highlighted row shows again.
      EXPECT_EQ(ColorsAt(s.con, 2, 5), (Pair{WHITE, BLACK}));
    }
  }
}
