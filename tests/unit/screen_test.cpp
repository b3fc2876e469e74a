/*
 * Draws on a Console of 80 columns by 25 rows, then reads back its characters, colours and cursor
 * to check writing, saving, screen setup and boxes. Positions count from 1, and Row() takes the
 * row before the columns. Drawing calls get CP866 text, one byte to a column, while Row() results
 * are compared with UTF-8 literals. The box tests copy the screen first, draw, inspect, then
 * remove the box and compare with the copy, so a removal must follow its draw.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/cp866.hpp"
#include "harness.hpp"
#include "screen/box.hpp"
#include "screen/frame.hpp"

TEST(Console, WritesInCurrentColoursOrKeepingThem) {
  Console con;
  con.SetColors(WHITE, BLUE);
  con.Clear(1, 1, 80, 25);
  con.SetColors(BLACK, GREEN);
  con.MoveTo(78, 3);
  con.WriteKeep("abcd");  // wraps at column 80
  EXPECT_EQ(Row(con, 3, 78, 80), "abc");
  EXPECT_EQ(Row(con, 4, 1, 1), "d");
  // The current colours are black on green by now, so white on blue here proves that WriteKeep
  // changes the character and leaves the cell's colours from Clear.
  EXPECT_EQ(ColorsAt(con, 1, 4), kWhiteOnBlue);
  EXPECT_EQ(con.CursorX(), 2);
  EXPECT_EQ(con.CursorY(), 4);
  con.WriteKeepLn("e");
  EXPECT_EQ(con.CursorX(), 1);
  EXPECT_EQ(con.CursorY(), 5);
  con.Write("xy");
  EXPECT_EQ((ColorsAt(con, 2, 5)), (Pair{BLACK, GREEN}));
  EXPECT_EQ(con.CursorX(), 3);
  // Nothing written can reach past the last cell.
  con.MoveTo(79, 25);
  con.WriteKeep("123");
  EXPECT_EQ(Row(con, 25, 79, 80), "12");
}

TEST(Console, SaveAndRestoreBringBackEveryCell) {
  Console con;
  con.SetColors(WHITE, BLUE);
  con.Clear(1, 1, 80, 25);
  con.SetColors(WHITE, BLACK);
  con.MoveTo(10, 5);
  con.Write("highlighted");
  const auto before = con.Cells();
  TxtBuf slot;
  con.Save(5, 4, 30, 8, slot.buf);
  EXPECT_EQ(slot.buf[2 * (26 + 5)], 'h');  // row 2 of the region, column 6: cell 31, two bytes each
  // The second byte of a cell holds the foreground in its low four bits and the background above
  // them.
  EXPECT_EQ(slot.buf[2 * (26 + 5) + 1], WHITE | BLACK << 4);
  con.SetColors(BLACK, GREEN);
  con.Clear(1, 1, 80, 25);
  con.Restore(5, 4, 30, 8, slot.buf);
  for (int y = 4; y <= 8; ++y)
    for (int x = 5; x <= 30; ++x) {
      ASSERT_EQ(con.At(x, y), before[static_cast<std::size_t>((y - 1) * 80 + x - 1)]);
    }
  // Column 4 lies just left of the saved region, so it must stay green: Restore writes nothing
  // outside its rectangle.
  EXPECT_EQ(ColorsAt(con, 4, 4), (Pair{BLACK, GREEN}));
  // 80 * 25 cells at two bytes each need 4000 bytes in the slot.
  con.Save(1, 1, 80, 25, slot.buf);  // the whole screen fits the slot
  con.Restore(1, 1, 80, 25, slot.buf);
}

TEST(Frame, StartExitAndWorkArea) {
  Console con;
  ResetScreen(con);
  EXPECT_TRUE(AllColors(con, 1, 1, 80, 25, {LIGHTGRAY, BLUE}));
  EXPECT_EQ(con.Background(), BLUE);
  con.SetColors(BLACK, LIGHTGRAY);
  con.Clear(1, 1, 80, 1);
  con.Clear(1, 25, 80, 25);
  // Repaints rows 2 to 24 only; the bars just drawn on rows 1 and 25 must survive.
  ClrWorkSpace(con);
  EXPECT_TRUE(AllColors(con, 1, 2, 80, 24, kWhiteOnBlue));
  EXPECT_TRUE(AllColors(con, 1, 1, 80, 1, kBox));
  EXPECT_TRUE(AllColors(con, 1, 25, 80, 25, kBox));
  HideCursor(con);
  EXPECT_FALSE(con.CursorVisible());
  ShowCursor(con);
  EXPECT_TRUE(con.CursorVisible());
  EXPECT_EQ(con.CursorStart(), 7);
  EXPECT_EQ(con.CursorEnd(), 8);
  RestoreScreen(con);
  EXPECT_TRUE(AllColors(con, 1, 1, 80, 25, {LIGHTGRAY, BLACK}));
  EXPECT_EQ(Row(con, 13), std::string(80, ' '));
  EXPECT_EQ(con.CursorX(), 1);
  EXPECT_EQ(con.CursorY(), 1);
}

TEST(Box, TheDialogBoxesAndWhereTheirTitlesLand) {
  const struct {
    int x1, y1, x2, y2;
    const char* title;
    // A title starts at (x1 + x2) / 2 - length / 2, each division rounding down. For 3 to 56 and
    // 33 letters that is 29 - 16 = 13. Rounding once over the whole difference would put the
    // 36-letter title at 16 instead of 15.
    int from, to;  // title columns on row y1+1
  } cases[] = {
      {3, 3, 56, 14, "Введите данные о новом сотруднике", 13, 45},
      {3, 3, 57, 12, "Полная информация о сотруднике", 15, 44},
      {5, 5, 62, 19, "Поиск сотрудника по фамилии", 20, 46},
      {5, 5, 62, 19, "Поиск сотрудника по должности", 19, 47},
      {5, 5, 62, 19, "Поиск сотрудника по дате поступления", 15, 50},
      {5, 5, 62, 19, "Поиск сотрудника по адресу", 20, 45},
      {10, 10, 55, 12, "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Console con;
    con.SetColors(WHITE, BLUE);
    con.Clear(1, 1, 80, 25);
    const auto before = con.Cells();
    DrawBox(con, c.x1, c.y1, c.x2, c.y2, cp866::FromUtf8(c.title).c_str());
    EXPECT_TRUE(AllColors(con, c.x1, c.y1, c.x2, c.y2, kBox));
    EXPECT_EQ(con.Foreground(), BLACK);
    EXPECT_EQ(con.Background(), LIGHTGRAY);
    // The width is x2 - x1 + 1, less two blank edge columns and two corners: 50 for a box from 3
    // to 56.
    const int w = c.x2 - c.x1 - 3;  // inside the frame's corners
    // Repeats a string rather than a char, because a line-drawing character takes several bytes in
    // UTF-8.
    auto bar = [](const char* g, int n) {
      std::string s;
      while (n-- > 0) s += g;
      return s;
    };
    EXPECT_EQ(Row(con, c.y1, c.x1, c.x2), " ┌" + bar("─", w) + "┐ ");
    EXPECT_EQ(Row(con, c.y2, c.x1, c.x2), " └" + bar("─", w) + "┘ ");
    for (int y = c.y1 + 1; y < c.y2; ++y) {
      EXPECT_EQ(Row(con, y, c.x1, c.x1 + 1), " │");
      EXPECT_EQ(Row(con, y, c.x2 - 1, c.x2), "│ ");
    }
    // A zero start column marks the box without a title, whose single inner row must be blank from
    // column 12 to 53.
    if (c.from) {
      EXPECT_EQ(Row(con, c.y1 + 1, c.from, c.to), c.title);
      EXPECT_EQ(Row(con, c.y1 + 1, c.from - 1, c.from - 1), " ");
      EXPECT_EQ(Row(con, c.y1 + 1, c.to + 1, c.to + 1), " ");
    } else {
      EXPECT_EQ(Row(con, 11, 12, 53), std::string(42, ' '));
    }
    EXPECT_TRUE(AllColors(con, c.x2 + 1, c.y1, 80, c.y2, kWhiteOnBlue));  // nothing beside the box
    // DelBox gets no coordinates, so it depends on what the preceding DrawBox left behind.
    DelBox(con);
    EXPECT_TRUE(Same(con.Cells(), before));
  }
}

TEST(Box, TextFieldLabelAndInputArea) {
  Console con;
  con.SetColors(BLACK, LIGHTGRAY);
  con.Clear(1, 1, 80, 25);
  // The label fills 16 columns from 6 to 21, and the 15 input columns follow directly, 22 to 36.
  TextField(con, 6, 8, "Дата поступления"_cp, 16, 15);
  EXPECT_EQ(Row(con, 8, 6, 21), "Дата поступления");
  EXPECT_TRUE(AllColors(con, 6, 8, 21, 8, {BLACK, GREEN}));
  EXPECT_EQ(Row(con, 8, 22, 36), std::string(15, ' '));
  EXPECT_TRUE(AllColors(con, 22, 8, 36, 8, kWhiteOnBlue));
  EXPECT_TRUE(AllColors(con, 37, 8, 80, 8, kBox));
  EXPECT_TRUE(AllColors(con, 1, 8, 5, 8, kBox));
  EXPECT_EQ(con.Foreground(), WHITE);
  EXPECT_EQ(con.Background(), BLUE);
}

TEST(Box, MessageBoxGeometryAndRestore) {
  const struct {
    const char* text;
    // The text starts at (80 - length) / 2, rounded down: 23 letters give 28. The box reaches
    // three columns further left and four further right, since two blanks follow the text.
    int x1, x2, from, to;
  } cases[] = {
      {"Список пуст!", 31, 49, 34, 45},
      {"Ошибка: Файл не найден!", 25, 54, 28, 50},
      {"Список пуст! Нечего сохранять.", 22, 58, 25, 54},
      {"В списке всего один сотрудник!", 22, 58, 25, 54},
      {"Ошибка! Нужно вводить дату в формате (день.месяц.год)", 10, 69, 13, 65},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Console con;
    con.SetColors(WHITE, BLUE);
    con.Clear(1, 1, 80, 25);
    DrawBox(con, 3, 3, 56, 14, "Введите данные о новом сотруднике"_cp);  // a box under the message
    const Console fresh = con;
    const auto before = con.Cells();
    // The box underneath has already been drawn, so message() must leave this buffer as it found
    // it.
    const TxtBuf slot_before = con.txtbuf;
    ScriptKeys kb;
    const std::string text = cp866::FromUtf8(c.text);
    // With no keys scripted, message() cannot get past its wait, which leaves the message on
    // screen for the checks below.
    EXPECT_FALSE(RunUntilKeysEnd([&] { message(con, kb, text.c_str()); }));
    // While it waits for its key:
    EXPECT_TRUE(AllColors(con, c.x1, 11, c.x2, 13, kBox));
    EXPECT_EQ(Row(con, 12, c.x1, c.x2), " │ " + std::string(c.text) + "  │ ");
    EXPECT_EQ(Row(con, 11, c.x1 + 1, c.x1 + 2), "┌─");
    EXPECT_EQ(Row(con, 13, c.x2 - 2, c.x2 - 1), "─┘");
    EXPECT_EQ(Row(con, 12, c.from, c.to), c.text);
    EXPECT_EQ(std::memcmp(con.txtbuf.buf, slot_before.buf, sizeof slot_before.buf), 0);  // not its slot
    // An arrow key is one key: both codes are taken.
    con = fresh;
    kb.Add(keys::Down);
    message(con, kb, text.c_str());
    EXPECT_EQ(kb.left(), 0u);
    EXPECT_TRUE(Same(con.Cells(), before));
    EXPECT_EQ(con.Foreground(), BLACK);
    EXPECT_EQ(con.Background(), LIGHTGRAY);
  }
}

TEST(Box, PressKeyTakesOneKey) {
  ScriptKeys kb;
  kb.Add({keys::Left, Keys::Codes({'a', 'b'})});
  PressKey(kb);
  // left() counts codes, not keys: the arrow's two codes plus 'a' and 'b' make four, and the first
  // call takes two.
  EXPECT_EQ(kb.left(), 2u);
  PressKey(kb);
  EXPECT_EQ(kb.left(), 1u);
}
