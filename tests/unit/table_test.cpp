/*
 * Checks the employee table as it appears on a Console: the frame, records cut to their columns,
 * scrolling, highlighting, and the view after a deletion. A test fills a list, sets First in the
 * TableView where needed and calls output, which paints the records from First on and stores the
 * last painted one in Last; texts and colours are then read back from the screen. Screen
 * coordinates count from 1 and ranges include both ends. Scroll and highlight calls come after
 * output. The deletion tests need no console, only the list and the view.
 */
#include <gtest/gtest.h>

#include "core/cp866.hpp"
#include "harness.hpp"
#include "screen/frame.hpp"
#include "ui/table.hpp"

namespace {
struct Table {
  Console con;
  CardList list;
  TableView view;
  Table(int n = 0) {
    ResetScreen(con);
    DrawTable(con);
    FillList(list, n);
  }
  // The name column of table row r, trimmed.
  std::string NameAt(int r) {
    std::string s = Row(con, r + 4, 2, 31);
    // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
    // an empty string.
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
};
}  // namespace

TEST(Table, FrameCellByCell) {
  Table t;
  EXPECT_EQ(Row(t.con, 2), "╔══════════════════════════════╤═══════════════╤══════════════╤════════════════╗");
  EXPECT_EQ(Row(t.con, 3), "║ ФИО                          │ Должность     │ Дата         │ Адрес          ║");
  EXPECT_EQ(Row(t.con, 4), "╟──────────────────────────────┼───────────────┼──────────────┼────────────────╢");
  for (int y = 5; y <= 23; ++y)
    EXPECT_EQ(Row(t.con, y), "║" + std::string(30, ' ') + "│" + std::string(15, ' ') + "│" + std::string(14, ' ') + "│" +
                                 std::string(16, ' ') + "║");
  EXPECT_EQ(Row(t.con, 24), "╚══════════════════════════════╧═══════════════╧══════════════╧════════════════╝");
  EXPECT_EQ(Row(t.con, 25), std::string(80, ' '));
  EXPECT_TRUE(AllColors(t.con, 1, 2, 80, 25, kWhiteOnBlue));
  EXPECT_EQ(Row(t.con, 3, 3, 5), "ФИО");
  EXPECT_EQ(Row(t.con, 3, 34, 42), "Должность");
  EXPECT_EQ(Row(t.con, 3, 50, 53), "Дата");
  EXPECT_EQ(Row(t.con, 3, 65, 69), "Адрес");
}

TEST(Table, RowsAreFormattedToTheirColumns) {
  Table t;
  const std::string name29(29, 'N');
  AddRecord(t.list, name29, "Главный инженер", 12, 10, 1999, "г. Санкт-Петербург, Невский проспект");
  output(t.con, t.list, t.view);
  EXPECT_EQ(Row(t.con, 5, 2, 31), name29 + " ");
  EXPECT_EQ(Row(t.con, 5, 33, 47), "Главный инжене ");  // the field holds 14 characters
  EXPECT_EQ(Row(t.con, 5, 49, 62), "12.10.1999    ");
  // Unlike the name and the position, the address keeps no blank at its end: all 16 columns carry
  // text.
  EXPECT_EQ(Row(t.con, 5, 64, 79), "г. Санкт-Петербу");
  EXPECT_EQ(Row(t.con, 5, 32, 32), "│");
  EXPECT_EQ(t.view.Last, 1);
  EXPECT_TRUE(AllColors(t.con, 1, 5, 80, 5, kWhiteOnBlue));
}

TEST(Table, OutputPaintsFromFirstAndSetsLast) {
  // Last is the smaller of First + 17 and n: from 13 it is 30 and the 18 rows are full, while from
  // 20 it is still 30 but only 11 rows are painted.
  const struct {
    int n, first, last;
    const char* row1;
    const char* row18;  // nullptr: row stays empty
  } cases[] = {
      {1, 1, 1, "Сотрудник 1", nullptr},
      {18, 1, 18, "Сотрудник 1", "Сотрудник 18"},
      {30, 1, 18, "Сотрудник 1", "Сотрудник 18"},
      {30, 13, 30, "Сотрудник 13", "Сотрудник 30"},
      {30, 20, 30, "Сотрудник 20", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " records from " << c.first);
    Table t(c.n);
    t.view.First = static_cast<std::int16_t>(c.first);
    output(t.con, t.list, t.view);
    EXPECT_EQ(t.view.Last, c.last);
    EXPECT_EQ(t.NameAt(1), c.row1);
    EXPECT_EQ(t.NameAt(18), c.row18 ? c.row18 : "");
    EXPECT_EQ(Row(t.con, 23, 2, 31), std::string(30, ' '));
  }
}

TEST(Table, EmptyListPaintsNothing) {
  Table t;
  const auto before = t.con.Cells();
  // A value no empty list could give, so that any write to Last shows.
  t.view.Last = 7;
  output(t.con, t.list, t.view);
  ActStr(t.con, t.list, t.view, 1);
  DeActStr(t.con, t.list, t.view, 1);
  EXPECT_TRUE(Same(t.con.Cells(), before));
  EXPECT_EQ(t.view.Last, 7);
}

TEST(Table, ScrollStepsMoveTheViewByOneRecord) {
  Table t(30);
  output(t.con, t.list, t.view);
  // ScrollDown lowers First and ScrollUp raises it. At First 1 the former has nowhere to go, so
  // the view stays.
  ScrollDown(t.con, t.list, t.view);
  EXPECT_EQ(t.view.First, 1);
  ScrollUp(t.con, t.list, t.view);
  EXPECT_EQ(t.view.First, 2);
  EXPECT_EQ(t.view.Last, 19);
  EXPECT_EQ(t.NameAt(1), "Сотрудник 2");
  EXPECT_EQ(t.NameAt(18), "Сотрудник 19");
  ScrollDown(t.con, t.list, t.view);
  EXPECT_EQ(t.view.First, 1);
  EXPECT_EQ(t.NameAt(1), "Сотрудник 1");
  t.view.First = 13;
  output(t.con, t.list, t.view);
  // With 30 records the view from 13 already ends at the last one, so ScrollUp must leave it
  // there.
  ScrollUp(t.con, t.list, t.view);
  EXPECT_EQ(t.view.First, 13);
  EXPECT_EQ(t.NameAt(18), "Сотрудник 30");
  Table e(18);
  output(e.con, e.list, e.view);
  ScrollUp(e.con, e.list, e.view);
  EXPECT_EQ(e.view.First, 1);
}

TEST(Table, AShorterDateLeavesNoTailOfTheLongerOne) {
  Table t;
  AddRecord(t.list, "А", "", 12, 10, 1999, "");
  AddRecord(t.list, "Б", "", 1, 1, 2000, "");
  output(t.con, t.list, t.view);
  EXPECT_EQ(Row(t.con, 5, 49, 62), "12.10.1999    ");
  ScrollUp(t.con, t.list, t.view);  // nothing follows the last row: no move
  t.view.First = 2;
  output(t.con, t.list, t.view);
  // Both dates are painted in row 1: the 8 characters of the second must be padded, or the last
  // two of "12.10.1999" would remain.
  EXPECT_EQ(Row(t.con, 5, 49, 62), "1.1.2000      ");
  EXPECT_EQ(Row(t.con, 5, 63, 63), "│");
}

TEST(Table, HighlightCoversTheFieldTextsOnly) {
  Table t;
  AddRecord(t.list, "Иванов", "инженер", 1, 1, 2000, "Москва");
  output(t.con, t.list, t.view);
  ActStr(t.con, t.list, t.view, 1);
  EXPECT_TRUE(AllColors(t.con, 2, 5, 31, 5, kWhiteOnBlack));
  EXPECT_TRUE(AllColors(t.con, 33, 5, 47, 5, kWhiteOnBlack));
  // "1.1.2000" fills columns 49 to 56. The date alone is highlighted by its length; the other
  // three fields are highlighted across their full width.
  EXPECT_TRUE(AllColors(t.con, 49, 5, 56, 5, kWhiteOnBlack));
  EXPECT_TRUE(AllColors(t.con, 57, 5, 62, 5, kWhiteOnBlue));
  EXPECT_TRUE(AllColors(t.con, 64, 5, 79, 5, kWhiteOnBlack));
  for (int x : {1, 32, 48, 63, 80}) {
    EXPECT_EQ(ColorsAt(t.con, x, 5), kWhiteOnBlue) << x;
  }
  // ActStr leaves the console's background black, and DeActStr sets it back to blue as well as
  // repainting the row.
  EXPECT_EQ(t.con.Background(), BLACK);
  DeActStr(t.con, t.list, t.view, 1);
  EXPECT_TRUE(AllColors(t.con, 1, 5, 80, 5, kWhiteOnBlue));
  EXPECT_EQ(t.con.Background(), BLUE);
}

TEST(Table, ALongDateRunsOverTheBarIntoTheAddress) {
  Table t;
  AddRecord(t.list, "А", "", 12345, 12345, 12345, "Адрес");
  output(t.con, t.list, t.view);
  // The date has 17 characters and would reach column 65. It overwrites the bar at 63, but the
  // address is painted after it and takes back 64 and 65.
  EXPECT_EQ(Row(t.con, 5, 49, 63), "12345.12345.123");
  EXPECT_EQ(Row(t.con, 5, 64, 79), "Адрес           ");
  ActStr(t.con, t.list, t.view, 1);
  EXPECT_TRUE(AllColors(t.con, 49, 5, 65, 5, kWhiteOnBlack));  // the date's own 17 characters
}

TEST(Table, DelItemOutcomes) {
  // Deleting the last record of the list moves ActiveStr up a row, or First back by one if it was
  // in row 1. Otherwise both stay and the next record moves into the gap. Last keeps its value
  // except when the list becomes empty.
  const struct {
    const char* what;
    int n, first, active, row;
    std::vector<int> left;  // the former positions that remain, in order
    int active_after, first_after, last_after;
  } cases[] = {
      {"row 0", 3, 1, 1, 0, {1, 2, 3}, 1, 1, 3},
      {"the only record", 1, 1, 1, 1, {}, 0, 0, 0},
      {"first of three", 3, 1, 1, 1, {2, 3}, 1, 1, 3},
      {"last of three", 3, 1, 3, 3, {1, 2}, 2, 1, 3},
      {"middle of three", 3, 1, 2, 2, {1, 3}, 2, 1, 3},
      {"middle of a scrolled view", 30, 5, 4, 4, {}, 4, 5, 22},
      {"last record in row 1 of a scrolled view", 20, 20, 1, 1, {}, 1, 19, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CardList l;
    FillList(l, c.n);
    TableView v;
    v.First = static_cast<std::int16_t>(c.first);
    v.ActiveStr = static_cast<std::int16_t>(c.active);
    v.Last = static_cast<std::int16_t>(std::min(c.first + 17, c.n));
    const std::vector<std::string> before = Names(l);
    DelItem(l, v, static_cast<std::int16_t>(c.row));
    EXPECT_EQ(v.ActiveStr, c.active_after);
    EXPECT_EQ(v.First, c.first_after);
    EXPECT_EQ(v.Last, c.last_after);
    // Row 0 stands for no row: nothing is deleted, and the case's own left list checks that.
    if (c.row != 0) {
      EXPECT_EQ(l.count, c.n - 1);
      std::vector<std::string> expected = before;
      // Row r shows record first + r - 1, at index first + r - 2: row 4 of a view from 5 is record
      // 8, index 7.
      expected.erase(expected.begin() + (c.first + c.row - 2));
      EXPECT_EQ(Names(l), expected);
    }
    if (!c.left.empty()) {
      std::vector<std::string> expected;
      for (int k : c.left) expected.push_back(before[static_cast<std::size_t>(k - 1)]);
      EXPECT_EQ(Names(l), expected);
    }
  }
}

TEST(Table, DelItemOnAnEmptyListChangesNothing) {
  CardList l;
  TableView v;
  v.ActiveStr = 1;
  DelItem(l, v, 1);
  EXPECT_EQ(l.count, 0);
  EXPECT_EQ(v.ActiveStr, 1);
  EXPECT_EQ(v.First, 1);
}
