/*
 * Drives the whole application with scripted keys and checks what is then on the modelled console,
 * in the card list and view, and on disk. Most tests build a harness, feed it keys through Press,
 * and read cells back by 1-based column and row; table row r lies on screen line r + 4. Where a
 * message box matters, one harness often stops with the box open while a second, built alike,
 * takes one more key and is compared with the screen from before. File tests work in a temporary
 * current directory, so relative names typed into prompts and names given to ReadFile mean the
 * same files.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/cardformat.hpp"
#include "core/cp866.hpp"
#include "harness.hpp"
#include "screen/frame.hpp"
#include "ui/table.hpp"

using namespace keys;

namespace {

// Menu paths from the bar (the commands' own are the harness's).
Keys FindBy(int k) {
  // Two Rights from the first bar title reach the third, the searches; Enter opens it with item 1
  // selected, so item k needs k - 1 Downs. FindBy(3) is F10, Right, Right, Enter, Down, Down,
  // Enter.
  Keys path = {F10, Right, Right, Enter};
  for (int i = 1; i < k; ++i) path = {path, Down};
  return {path, Enter};
}
Keys SortBy(int k) {
  // Left from the first bar title wraps round to the last, the sorts, which saves three Rights.
  // This path therefore also depends on the bar wrapping.
  Keys path = {F10, Left, Enter};
  for (int i = 1; i < k; ++i) path = {path, Down};
  return {path, Enter};
}

// The highlighted table row, 0 when none (judged by the name column's colours).
int HighlightedRow(const Console& con) {
  // A second highlighted row turns the result into -1, and further ones keep it there, so a
  // highlight left behind fails any comparison with an expected row instead of passing as the
  // first one found.
  int found = 0;
  for (int r = 1; r <= 18; ++r)
    if (ColorsAt(con, 2, r + 4) == kWhiteOnBlack) found = found ? -1 : r;
  return found;
}
std::string NameAt(const Console& con, int r) {
  std::string s = Row(con, r + 4, 2, 31);
  // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is "" as
  // the tests for unused rows expect.
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// A harness with n generated records, named "Сотрудник 1" onwards, painted from the first one with
// row 1 highlighted. With n = 0 it stands for an empty list.
struct Loaded : AppHarness {
  explicit Loaded(int n) {
    FillList(list(), n);
    ShowFromTop(con(), list(), view());
  }
};

}  // namespace

TEST(MainLoop, StartScreen) {
  AppHarness h;
  EXPECT_TRUE(AllColors(h.con(), 1, 1, 80, 1, kBox));
  EXPECT_EQ(Row(h.con(), 1, 1, 44), "  Файл  Сотрудник  Поиск по  Сортировка по  ");
  EXPECT_TRUE(AllColors(h.con(), 1, 2, 80, 25, kWhiteOnBlue));
  EXPECT_EQ(Row(h.con(), 2, 1, 1), "╔");
  EXPECT_EQ(Row(h.con(), 25), std::string(80, ' '));
  EXPECT_EQ(h.list().count, 0);
  EXPECT_EQ(h.view().ActiveStr, 0);
  EXPECT_EQ(h.view().First, 1);
  // Last below First is how an empty view looks at the start: First 1, Last 0, and no active row.
  EXPECT_EQ(h.view().Last, 0);
  // An empty script still enters the main loop, and the cursor is checked only after that.
  h.Press({});
  EXPECT_FALSE(h.con().CursorVisible());
}

TEST(MainLoop, EscEndsAndTheScreenIsHandedBack) {
  Loaded h(5);
  ScriptKeys& kb = h.kb;
  kb.Add(Esc);
  // Run is used here rather than Press because the clean-up after the loop is under test: the list
  // emptied, the screen blanked, and the cursor visible again at the top left.
  h.app.Run();
  EXPECT_EQ(h.list().count, 0);
  EXPECT_TRUE(AllColors(h.con(), 1, 1, 80, 25, {LIGHTGRAY, BLACK}));
  for (int y = 1; y <= 25; ++y) {
    ASSERT_EQ(Row(h.con(), y), std::string(80, ' '));
  }
  EXPECT_TRUE(h.con().CursorVisible());
  EXPECT_EQ(h.con().CursorStart(), 7);
  EXPECT_EQ(h.con().CursorX(), 1);
  EXPECT_EQ(h.con().CursorY(), 1);
}

TEST(MainLoop, ExitFromTheMenuEndsLikeEsc) {
  Loaded h(3);
  EXPECT_TRUE(h.Press(kExit));
  // Press only reports that the program wants to end; the list and screen are still there until
  // End is called, which must leave them as Run does after Esc.
  h.app.End();
  EXPECT_EQ(h.list().count, 0);
  EXPECT_TRUE(AllColors(h.con(), 1, 1, 80, 25, {LIGHTGRAY, BLACK}));
}

TEST(MainLoop, UnknownKeysAndTheDHPQuirk) {
  Loaded h(30);
  const auto before = h.con().Cells();
  // Left and Right mean something only inside the menu, so here they must be swallowed like the
  // letters, the tab and the extended code that has no command.
  h.Press({Type("xQ1Жж"), Ch(9), Left, Right, Keys::Codes({0, 59})});
  EXPECT_TRUE(Same(h.con().Cells(), before));
  // The letter P has code 80, the same number that follows the 0 in the two-code key Down; H and D
  // coincide with Up and F10 in the same way. The loop acts on the number alone, and these checks
  // hold that behaviour in place.
  h.Press(Ch('P'));  // as Down
  EXPECT_EQ(h.view().ActiveStr, 2);
  h.Press(Ch('H'));  // as Up
  EXPECT_EQ(h.view().ActiveStr, 1);
  h.Press(Ch('D'));  // as F10: the menu opens
  EXPECT_EQ(ColorsAt(h.con(), 3, 1), (Pair{LIGHTGRAY, BLACK}));
  // Only the code after a 0 counts: scan code 13 is Enter, 27 is Esc.
  Loaded g(3);
  g.Press(Keys::Codes({0, 13}));
  EXPECT_EQ(Row(g.con(), 4, 15, 44), "Полная информация о сотруднике");
  Loaded e(3);
  EXPECT_TRUE(e.Press(Keys::Codes({0, 27})));
}

TEST(MainLoop, UpAndDown) {
  const struct {
    const char* what;
    // `first` is the number of the record in row 1, `active` a row on the screen and not a record.
    // With First 12 and row 18 active the highlight is on record 12 + 17 = 29; Down then keeps row
    // 18 and moves First to 13, which shows record 30.
    int n, first, active;
    Keys keys;
    int first_after, active_after;
    const char* row1;
  } cases[] = {
      {"no record", 0, 1, 0, {Down, Up}, 1, 0, ""},
      {"one record", 1, 1, 1, {Down, Down, Up}, 1, 1, "Сотрудник 1"},
      {"down a short list stops at its last", 3, 1, 1, {Down, Down, Down, Down}, 1, 3, "Сотрудник 1"},
      {"down to row 18", 30, 1, 1, {Down, Down, Down, Down, Down, Down, Down, Down, Down, Down, Down, Down, Down, Down, Down, Down, Down}, 1, 18, "Сотрудник 1"},
      {"down at row 18 scrolls", 30, 1, 18, {Down}, 2, 18, "Сотрудник 2"},
      {"down at row 18 brings the last record in", 30, 12, 18, {Down}, 13, 18, "Сотрудник 13"},
      {"down at row 18 on the last record", 30, 13, 18, {Down}, 13, 18, "Сотрудник 13"},
      {"up at row 1 scrolls back", 30, 5, 1, {Up}, 4, 1, "Сотрудник 4"},
      {"up at row 1 brings the first record back", 30, 2, 1, {Up}, 1, 1, "Сотрудник 1"},
      {"up at row 1 with First 1", 30, 1, 1, {Up}, 1, 1, "Сотрудник 1"},
      {"exactly 18 records", 18, 1, 18, {Down}, 1, 18, "Сотрудник 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded h(c.n);
    if (c.n) {
      // The highlight that Loaded put on row 1 comes off before the view is moved by hand, so that
      // only the row given by the case carries one; two would make HighlightedRow give -1.
      DeActStr(h.con(), h.list(), h.view(), 1);
      h.view().First = static_cast<std::int16_t>(c.first);
      h.view().ActiveStr = static_cast<std::int16_t>(c.active);
      output(h.con(), h.list(), h.view());
      ActStr(h.con(), h.list(), h.view(), c.active);
    }
    h.Press(c.keys);
    EXPECT_EQ(h.view().First, c.first_after);
    EXPECT_EQ(h.view().ActiveStr, c.active_after);
    EXPECT_EQ(NameAt(h.con(), 1), c.row1);
    EXPECT_EQ(HighlightedRow(h.con()), c.active_after) << Dump(h.con());
    if (c.n) {
      // A full view shows 18 records, hence First + 17, cut off at the list's end: First 2 of 30
      // gives 19, while a list of 3 gives 3.
      EXPECT_EQ(h.view().Last, std::min(c.first_after + 17, c.n));
    }
  }
}

TEST(MainLoop, EnterOpensTheCardOfTheHighlightedRowOnly) {
  AppHarness empty;
  const auto before = empty.con().Cells();
  empty.Press(Enter);
  EXPECT_TRUE(Same(empty.con().Cells(), before));
  Loaded h(3);
  h.Press({Down, Enter});
  EXPECT_EQ(Row(h.con(), 6, 24, 34), "Сотрудник 2");
  Loaded g(3);
  // The extra key closes the card, after which the table must be back with the same row
  // highlighted, not row 1.
  g.Press({Down, Enter, Ch(' ')});
  EXPECT_EQ(HighlightedRow(g.con()), 2);
  EXPECT_EQ(NameAt(g.con(), 2), "Сотрудник 2");
}

TEST(MainLoop, MenuWithoutAChoiceChangesNothing) {
  Loaded h(5);
  const auto before = h.con().Cells();
  // By the last Esc both the open menu and the bar's highlight must be gone, with the table cells
  // that the menu covered put back exactly.
  h.Press({F10, Enter, Down, Right, Esc, Esc});
  EXPECT_TRUE(Same(h.con().Cells(), before));
  EXPECT_EQ(h.list().count, 5);
}

TEST(Commands, NewAndDelete) {
  const struct {
    const char* what;
    int n, first, active;
    Keys keys;
    // Deleting keeps the row number unless that row no longer has a record. With First 13 and row
    // 18 active, record 30 goes and 29 remain, so the highlight drops to row 17. When the only row
    // shown is emptied, First steps back instead, from 30 to 29. Deleting the sole record leaves
    // First at 0, while New leaves it at 1.
    int count, first_after, active_after, last_after;
    const char* row1;
  } cases[] = {
      {"new on an empty list", 0, 1, 0, kNew, 0, 1, 0, 0, ""},
      {"new on 30 scrolled", 30, 5, 3, kNew, 0, 1, 0, 0, ""},
      {"delete on an empty list", 0, 1, 0, kDelete, 0, 1, 0, 0, ""},
      {"delete the only record", 1, 1, 1, kDelete, 0, 0, 0, 0, ""},
      {"delete the first of 3", 3, 1, 1, kDelete, 2, 1, 1, 2, "Сотрудник 2"},
      {"delete the last of 3", 3, 1, 3, kDelete, 2, 1, 2, 2, "Сотрудник 1"},
      {"delete in the middle of 30", 30, 1, 5, kDelete, 29, 1, 5, 18, "Сотрудник 1"},
      {"delete in a scrolled view of 30", 30, 13, 18, kDelete, 29, 13, 17, 29, "Сотрудник 13"},
      {"delete the last in row 1 of a scrolled view", 30, 30, 1, kDelete, 29, 29, 1, 29, "Сотрудник 29"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded h(c.n);
    if (c.n) {
      h.view().First = static_cast<std::int16_t>(c.first);
      h.view().ActiveStr = static_cast<std::int16_t>(c.active);
      // Loaded painted the list from record 1. With First at 30 only one row gets filled, so the
      // old rows are wiped and the frame redrawn first; otherwise their names would still stand
      // below it.
      ClrWorkSpace(h.con());
      DrawTable(h.con());
      output(h.con(), h.list(), h.view());
      ActStr(h.con(), h.list(), h.view(), c.active);
    }
    h.Press(c.keys);
    EXPECT_EQ(h.list().count, c.count);
    EXPECT_EQ(h.view().First, c.first_after);
    EXPECT_EQ(h.view().ActiveStr, c.active_after);
    // Last is compared only while records remain; the zeros given for it in the emptied cases are
    // not checked.
    if (c.count) {
      EXPECT_EQ(h.view().Last, c.last_after);
    }
    EXPECT_EQ(NameAt(h.con(), 1), c.row1);
    EXPECT_EQ(HighlightedRow(h.con()), c.count ? c.active_after : 0) << Dump(h.con());
    // Rows below the shown records must be blank. With 29 records left and First 13, 17 rows are
    // in use and row 18, where the deleted record stood, must be empty.
    const int shown = c.count ? std::min(18, c.count - c.first_after + 1) : 0;
    for (int r = shown + 1; r <= 18; ++r) {
      EXPECT_EQ(NameAt(h.con(), r), "") << "row " << r;
    }
  }
}

TEST(Commands, AddPaintsAndHighlights) {
  AppHarness h;
  // Each Enter ends one field, in the order name, position, date, address; the Enter after the
  // address stores the record. An Enter with nothing typed, as further down, leaves that field
  // empty.
  h.Press({kAdd, Type("Иванов"), Enter, Type("инженер"), Enter, Type("1.2.2003"), Enter, Type("Москва"), Enter});
  EXPECT_EQ(h.list().count, 1);
  EXPECT_EQ(h.view().ActiveStr, 1);
  EXPECT_EQ(h.view().First, 1);
  EXPECT_EQ(NameAt(h.con(), 1), "Иванов");
  EXPECT_EQ(HighlightedRow(h.con()), 1);
  EXPECT_FALSE(h.con().CursorVisible());

  Loaded full(18);
  full.Press({Down, Down});
  const auto before = full.con().Cells();
  // All 18 rows are taken, so record 19 joins the list without showing: the view does not scroll
  // to it, and the highlight stays on row 3, where the two Downs put it.
  full.Press({kAdd, Type("Девятнадцатый"), Enter, Enter, Type("1.1.1"), Enter, Enter});
  EXPECT_EQ(full.list().count, 19);
  EXPECT_EQ(full.view().Last, 18);
  EXPECT_EQ(full.view().ActiveStr, 3);
  EXPECT_TRUE(Same(full.con().Cells(), before));

  // After the last record was deleted, First is 0 again until Add.
  Loaded one(1);
  one.Press({kDelete, kAdd, Type("Снова"), Enter, Enter, Type("1.1.1"), Enter, Enter});
  EXPECT_EQ(one.view().First, 1);
  EXPECT_EQ(one.view().ActiveStr, 1);
  EXPECT_EQ(NameAt(one.con(), 1), "Снова");
}

TEST(Commands, SortKeepsTheHighlightedRow) {
  AppHarness h;
  for (const char* n : {"Петров", "Adams", "Иванов", "Борисов"}) AddRecord(h.list(), n, "", 0, 0, 0, "");
  ShowFromTop(h.con(), h.list(), h.view());
  h.Press({Down, Down, SortBy(1)});
  // Adams comes last because names compare as signed bytes: the Cyrillic letters of code page 866
  // lie above 127 and so count as negative (Б is -127), while A is 65.
  EXPECT_EQ(Names(h.list()), (std::vector<std::string>{"Борисов", "Иванов", "Петров", "Adams"}));
  EXPECT_EQ(HighlightedRow(h.con()), 3);
  // The highlight belongs to the row, not the person: row 3 held Иванов before the sort and holds
  // Петров after it.
  EXPECT_EQ(NameAt(h.con(), 3), "Петров");
  for (int r = 1; r <= 4; ++r) {
    EXPECT_EQ(NameAt(h.con(), r), Names(h.list())[static_cast<std::size_t>(r - 1)]);
  }
}

TEST(Commands, EverySortFromTheMenu) {
  AppHarness h;
  AddRecord(h.list(), "В", "токарь", 1, 1, 2001, "Омск");
  AddRecord(h.list(), "А", "пекарь", 1, 1, 1999, "Тула");
  AddRecord(h.list(), "Б", "аптекарь", 1, 1, 2000, "Чита");
  // AddRecord leaves the view alone, so it is set by hand to a valid first record and active row
  // before the menu is used.
  h.view().First = h.view().ActiveStr = 1;
  const struct {
    int item;
    // One harness serves all four cases, so each sort starts from the order the one before left.
    // Items 1 and 3 expect the same order, but item 2 between them puts Б first, so the date sort
    // has to move records to pass.
    std::vector<std::string> order;
  } cases[] = {{1, {"А", "Б", "В"}}, {2, {"Б", "А", "В"}}, {3, {"А", "Б", "В"}}, {4, {"В", "А", "Б"}}};
  for (const auto& c : cases) {
    h.Press(SortBy(c.item));
    EXPECT_EQ(Names(h.list()), c.order) << "item " << c.item;
  }
}

// --- search ---------------------------------------------------------------

TEST(Find, RefusalsForTooShortALists) {
  for (int k = 1; k <= 4; ++k) {
    AppHarness none;
    none.Press(FindBy(k));
    EXPECT_EQ(Row(none.con(), 12, 34, 45), "Список пуст!");
    EXPECT_TRUE(AllColors(none.con(), 5, 5, 62, 10, kWhiteOnBlue));  // no search box
    Loaded one(1);
    one.Press(FindBy(k));
    EXPECT_EQ(Row(one.con(), 12, 25, 54), "В списке всего один сотрудник!");
  }
}

namespace {
// A record is given as name, position, day, month, year and address; the three date parts go
// through std::stoi, which throws on text that is not a number.
struct Search : AppHarness {
  explicit Search(const std::vector<std::vector<std::string>>& recs) {
    for (const auto& r : recs) AddRecord(list(), r[0], r[1], std::stoi(r[2]), std::stoi(r[3]), std::stoi(r[4]), r[5]);
    ShowFromTop(con(), list(), view());
  }
  // The name field of the result box, 30 columns wide, without its trailing blanks.
  std::string Found() {
    std::string s = Row(con(), 13, 24, 53);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
};
// The records overlap on purpose: one name begins with another's surname, two share a year, and
// one address starts with two blanks, so a wrong comparison finds a different person.
const std::vector<std::vector<std::string>> kStaff = {
    {"Иванова Анна", "бухгалтер", "1", "2", "2003", "Москва"},
    {"Иванов Пётр", "инженер", "5", "3", "1999", "Тула"},
    {"Петров", "Главный бухгалтер", "12", "10", "1999", "  Омск"},
};
}  // namespace

TEST(Find, FirstMatchInListOrder) {
  const struct {
    // A typed text that begins the field matches, and the first such record in list order wins:
    // "Иванов" finds Иванова Анна, and only the added blank leads to Иванов Пётр. Case counts, an
    // empty text matches the first record, and a text longer than the field does not match. Dates
    // compare as numbers, so 01.02.2003 finds 1.2.2003.
    int action;
    Keys typed;
    const char* found;  // nullptr: nothing found
  } cases[] = {
      {1, {Type("Иванов"), Enter}, "Иванова Анна"},
      {1, {Type("Иванов "), Enter}, "Иванов Пётр"},
      {1, {Type("иванов"), Enter}, nullptr},
      {1, {Enter}, "Иванова Анна"},
      {1, {Type("Петров Пётр Петрович и ещё"), Enter}, nullptr},
      {2, {Type("инж"), Enter}, "Иванов Пётр"},
      {2, {Enter}, "Иванова Анна"},
      {3, {Type("01.02.2003"), Enter}, "Иванова Анна"},
      {3, {Type("1.2.2003"), Enter}, "Иванова Анна"},
      {3, {Type("12.10.1999"), Enter}, "Петров"},
      {3, {Type("1.1.1"), Enter}, nullptr},
      {4, {Type("  О"), Enter}, "Петров"},
      {4, {Type("Тула"), Enter}, "Иванов Пётр"},
      {4, {Enter}, "Иванова Анна"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "action " << c.action << (c.found ? c.found : " none"));
    Search s(kStaff);
    const auto before = s.con().Cells();
    s.Press({FindBy(c.action), c.typed});
    // The result's first line has the focus, found or not.
    EXPECT_EQ(s.con().Focus(), (Console::Point{8, 11}));
    if (c.found) {
      EXPECT_EQ(s.Found(), c.found) << Dump(s.con());
      EXPECT_EQ(Row(s.con(), 11, 8, 24), "Известные данные:");
      EXPECT_TRUE(AllColors(s.con(), 8, 11, 24, 11, (Pair{WHITE, LIGHTGRAY})));
      for (int y = 13; y <= 16; ++y) {
        EXPECT_TRUE(AllColors(s.con(), 8, y, 23, y, (Pair{BLACK, GREEN})));
        // Name and address fill 30 columns (24 to 53), position and date only 15 (24 to 38).
        EXPECT_TRUE(AllColors(s.con(), 24, y, y == 13 || y == 16 ? 53 : 38, y, kWhiteOnBlue));
      }
    } else {
      EXPECT_EQ(Row(s.con(), 11, 8, 47), "Сотрудников с такими данными не найдено!");
      EXPECT_TRUE(AllColors(s.con(), 8, 11, 47, 11, kWhiteOnBlue));
    }
    EXPECT_EQ(Row(s.con(), 18, 8, 30), "Нажмите любую кнопку...");
    EXPECT_TRUE(AllColors(s.con(), 8, 18, 30, 18, (Pair{WHITE, LIGHTGRAY})));
    EXPECT_FALSE(s.con().CursorVisible());
    // One key, both codes of it, closes the box: the table is as it was.
    Search t(kStaff);
    t.Press({FindBy(c.action), c.typed, Down});
    EXPECT_TRUE(Same(t.con().Cells(), before));
    // Had the box taken only the 0 of Down, the 80 left over would reach the main loop, act as
    // Down, and make row 2 active.
    EXPECT_EQ(t.view().ActiveStr, 1);
    EXPECT_EQ(t.view().First, 1);
  }
}

TEST(Find, PromptFieldsOfTheFourSearches) {
  const struct {
    int action;
    const char* title;
    int title_from;
    const char* label;
    int input_from, input_to;
  } cases[] = {
      {1, "Поиск сотрудника по фамилии", 20, "Введите ФИО", 19, 48},
      {2, "Поиск сотрудника по должности", 19, "Введите должность", 25, 39},
      {3, "Поиск сотрудника по дате поступления", 15, "Введите дату поступления", 32, 46},
      {4, "Поиск сотрудника по адресу", 20, "Введите адрес", 21, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Search s(kStaff);
    s.Press(FindBy(c.action));
    EXPECT_TRUE(AllColors(s.con(), 5, 5, 62, 8, kBox));
    // The title's width is counted in code page 866, where one byte is one column; in UTF-8 each
    // Cyrillic letter takes two bytes and the range would come out too long.
    EXPECT_EQ(Row(s.con(), 6, c.title_from, c.title_from + static_cast<int>(cp866::FromUtf8(c.title).size()) - 1), c.title);
    // The label starts in column 8 and the input area follows at once: "Введите ФИО" has 11
    // characters, fills columns 8 to 18, and the input starts at 19.
    EXPECT_EQ(Row(s.con(), 9, 8, c.input_from - 1), c.label);
    EXPECT_TRUE(AllColors(s.con(), 8, 9, c.input_from - 1, 9, (Pair{BLACK, GREEN})));
    EXPECT_TRUE(AllColors(s.con(), c.input_from, 9, c.input_to, 9, kWhiteOnBlue));
    // The column just past the input must already have the box's colours, which pins the field's
    // width and not merely its start.
    EXPECT_EQ(ColorsAt(s.con(), c.input_to + 1, 9), kBox);
    EXPECT_TRUE(s.con().CursorVisible());
    EXPECT_EQ(s.con().CursorX(), c.input_from);
    EXPECT_EQ(s.con().CursorY(), 9);
  }
}

TEST(Find, NoMatchAfterADateErrorShowsBlackOnGrey) {
  Search s(kStaff);
  // The first Enter is refused because "abc" is no date, the blank dismisses the error, and the
  // prompt takes a second date, valid but held by nobody.
  s.Press({FindBy(3), Type("abc"), Enter, Ch(' '), Type("7.7.7"), Enter});
  EXPECT_EQ(Row(s.con(), 11, 8, 47), "Сотрудников с такими данными не найдено!");
  // Without the earlier date error these two lines are white on blue and white on grey, as
  // FirstMatchInListOrder checks. After it, both appear in the box's own black on grey.
  EXPECT_TRUE(AllColors(s.con(), 8, 11, 47, 11, kBox));
  EXPECT_TRUE(AllColors(s.con(), 8, 18, 30, 18, kBox));
  EXPECT_EQ(Row(s.con(), 9, 32, 36), "7.7.7");
  EXPECT_TRUE(AllColors(s.con(), 32, 9, 36, 9, kWhiteOnBlue));
}

TEST(Find, AfterASearchEnterStillOpensTheHighlightedRow) {
  Search s(kStaff);
  // The search finds record 3, but the highlight stays on row 2, where Down left it. Once the
  // blank has closed the result, Enter must open the highlighted person and not the one found.
  s.Press({Down, FindBy(1), Type("Петров"), Enter, Ch(' '), Enter});
  EXPECT_EQ(Row(s.con(), 6, 24, 34), "Иванов Пётр");
}

// --- card files through the menu -----------------------------------------

TEST(Commands, SaveAndOpenRoundTrip) {
  InTempDir tmp;
  Loaded h(30);
  h.Press({Down, kSave, Type("staff.txt"), Enter});
  const std::string bytes = ReadFile(tmp.path + "/staff.txt");
  EXPECT_EQ(bytes, EncodeCards(h.list()));
  EXPECT_EQ(h.view().ActiveStr, 2);  // nothing changes in memory
  // New empties the list first, so the 30 records counted afterwards can only have come from the
  // file.
  h.Press({kNew, kOpen, Type("staff.txt"), Enter});
  EXPECT_EQ(h.list().count, 30);
  EXPECT_EQ(h.view().ActiveStr, 1);
  EXPECT_EQ(h.view().First, 1);
  EXPECT_EQ(h.view().Last, 18);
  EXPECT_EQ(NameAt(h.con(), 18), "Сотрудник 18");
  EXPECT_EQ(HighlightedRow(h.con()), 1);
  EXPECT_EQ(EncodeCards(h.list()), bytes);
}

TEST(Commands, SaveAfterASortWritesTheNewOrder) {
  InTempDir tmp;
  AppHarness h;
  for (const char* n : {"Петров", "Adams", "Иванов"}) AddRecord(h.list(), n, "", 0, 0, 0, "");
  h.view().First = h.view().ActiveStr = 1;
  h.Press({SortBy(1), kSave, Type("s.txt"), Enter});
  // Four lines to a record, each ended by CR LF, with empty fields kept as empty lines; the order
  // is that of the sort, Latin names after Cyrillic ones.
  EXPECT_EQ(ReadFile(tmp.path + "/s.txt"), cp866::FromUtf8("Иванов\r\n\r\n0.0.0\r\n\r\nПетров\r\n\r\n0.0.0\r\n\r\nAdams\r\n\r\n0.0.0\r\n\r\n"));
}

TEST(Commands, OpenFailuresChangeNothing) {
  InTempDir tmp;
  ::mkdir("adir", 0755);
  // An absent file, an empty name and a directory must all give the same message and leave list,
  // view and table alone.
  for (const char* name : {"missing.txt", "", "adir"}) {
    SCOPED_TRACE(name);
    Loaded h(3);
    h.Press(Down);
    const auto before = h.con().Cells();
    h.Press({kOpen, Type(name), Enter});
    EXPECT_EQ(Row(h.con(), 12, 28, 50), "Ошибка: Файл не найден!");
    Loaded g(3);
    g.Press({Down, kOpen, Type(name), Enter, Ch(' ')});
    EXPECT_TRUE(Same(g.con().Cells(), before));
    EXPECT_EQ(h.list().count, 3);
    EXPECT_EQ(h.view().ActiveStr, 2);
  }
}

TEST(Commands, OpenAnEmptyFile) {
  InTempDir tmp;
  std::ofstream("empty.txt").close();
  Loaded h(3);
  // Last gets a recognisable value here because opening an empty file does not set it: it must
  // still be 3 afterwards, though the list has no records.
  h.view().Last = 3;
  h.Press({kOpen, Type("empty.txt"), Enter});
  EXPECT_EQ(h.list().count, 0);
  EXPECT_EQ(h.view().ActiveStr, 1);
  EXPECT_EQ(h.view().First, 1);
  EXPECT_EQ(h.view().Last, 3);
  EXPECT_EQ(NameAt(h.con(), 1), "");
  EXPECT_EQ(HighlightedRow(h.con()), 0);
  const auto before = h.con().Cells();
  // The view now claims active row 1 with no record behind it, so moving, opening a card and
  // deleting must each cope with a row that has nothing in it.
  h.Press({Down, Up, Enter, kDelete});
  EXPECT_TRUE(Same(h.con().Cells(), before));
}

TEST(Commands, ADamagedFileIsReportedAfterTheTableIsPainted) {
  InTempDir tmp;
  // The third line should be the date. The record is kept in spite of it, and the repair is
  // reported in a box over the table already painted.
  std::ofstream("bad.txt") << "A\nB\nnot a date\nC\n";
  AppHarness h;
  h.Press({kOpen, Type("bad.txt"), Enter});
  EXPECT_EQ(h.list().count, 1);
  EXPECT_EQ(HighlightedRow(h.con()), 1);
  EXPECT_EQ(Row(h.con(), 12, 20, 59), "Файл повреждён: часть данных исправлена!");
  EXPECT_EQ(NameAt(h.con(), 1), "A");
}

TEST(Commands, SaveRefusalsAndFailures) {
  InTempDir tmp;
  AppHarness empty;
  empty.Press(kSave);
  EXPECT_EQ(Row(empty.con(), 12, 25, 54), "Список пуст! Нечего сохранять.");
  EXPECT_TRUE(AllColors(empty.con(), 10, 10, 55, 10, kWhiteOnBlue));  // no prompt was shown
  ::mkdir("adir", 0755);
  for (const char* name : {"adir", "no/such/dir", ""}) {
    SCOPED_TRACE(name);
    Loaded h(3);
    const auto before = h.con().Cells();
    h.Press({kSave, Type(name), Enter});
    EXPECT_EQ(Row(h.con(), 12, 27, 51), "Ошибка: Файл не сохранён!");
    Loaded g(3);
    g.Press({kSave, Type(name), Enter, Ch(' ')});
    EXPECT_TRUE(Same(g.con().Cells(), before));
    EXPECT_EQ(g.list().count, 3);
  }
}

TEST(Commands, SavingOverAnExistingFileReplacesIt) {
  InTempDir tmp;
  std::ofstream("old.txt") << "something else entirely\n";
  Loaded h(2);
  // This program has neither opened nor saved old.txt, so it has no earlier contents to hold
  // against it, and the save goes ahead without a refusal.
  h.Press({kSave, Type("old.txt"), Enter});
  EXPECT_EQ(ReadFile("old.txt"), EncodeCards(h.list()));
}

TEST(Commands, ACyrillicFileNameIsTheLocalesName) {
  InTempDir tmp;
  // The locale belongs to the whole process, so it is set back to "C" before the result is
  // checked; otherwise later tests would run under it. The typed name is in the program's own code
  // page and has to become UTF-8 for the file to be found under this name.
  if (!std::setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  Loaded h(2);
  h.Press({kSave, Type("кадры.txt"), Enter});
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(ReadFile("кадры.txt"), EncodeCards(h.list()));
}

// Two programs on one card file: the second save over it is refused, the
// other's file stays, and the list can still go under another name.
TEST(Commands, ASaveOverAFileAnotherProgramSavedIsRefused) {
  InTempDir tmp;
  Loaded h(3);
  h.Press({kSave, Type("staff.txt"), Enter});
  h.Press({kSave, Type("staff.txt"), Enter});  // its own last save: no question
  EXPECT_EQ(ReadFile("staff.txt"), EncodeCards(h.list()));
  // Written past the application, so that what it remembers of its own last save no longer matches
  // the bytes on disk.
  ASSERT_EQ(SaveFileAtomically("staff.txt", "theirs\r\n"), Fault::kNone);
  h.Press({kSave, Type("staff.txt"), Enter});
  EXPECT_NE(Row(h.con(), 12, 1, 80).find("Ошибка: Файл изменён другой программой!"), std::string::npos)
      << Row(h.con(), 12, 1, 80);
  EXPECT_EQ(ReadFile("staff.txt"), "theirs\r\n");
  h.Press({kSave, Type("mine.txt"), Enter});
  EXPECT_EQ(ReadFile("mine.txt"), EncodeCards(h.list()));
  // Opened again, the file is the one it knows.
  h.Press({kOpen, Type("staff.txt"), Enter, Ch(' ')});
  h.Press({kSave, Type("staff.txt"), Enter});
  EXPECT_EQ(ReadFile("staff.txt"), EncodeCards(h.list()));
}

// What the emergency copy keeps: a list changed since it was last new,
// opened or saved, beside the card file last opened or saved.
TEST(Commands, WhatMarksTheListChangedAndWhereItsCopyGoes) {
  const Keys kAddOne = {kAdd, Type("Новый"), Enter, Enter, Type("1.1.1"), Enter, Enter};
  const struct {
    const char* what;
    Keys keys;
    // The copy is named after the card file last opened or saved with ".save" added, or
    // staffcards.save when there is none. A sort counts as a change even if the order stays the
    // same, as it does for these names sorted by name; an Open that fails does not clear the mark.
    const char* copy;  // nullptr: nothing written
  } cases[] = {
      {"nothing done", {}, nullptr},
      {"Add", kAddOne, "staffcards.save"},
      {"Delete", kDelete, "staffcards.save"},
      {"sort by name", SortBy(1), "staffcards.save"},
      {"sort by position", SortBy(2), "staffcards.save"},
      {"sort by date", SortBy(3), "staffcards.save"},
      {"sort by address", SortBy(4), "staffcards.save"},
      {"Add, then New", {kAddOne, kNew}, nullptr},
      {"Add, then Save", {kAddOne, kSave, Type("a.txt"), Enter}, nullptr},
      {"Save, then Add", {kSave, Type("a.txt"), Enter, kAddOne}, "a.txt.save"},
      {"Open, then Delete", {kOpen, Type("b.txt"), Enter, kDelete}, "b.txt.save"},
      {"Open, Save under a new name, Add", {kOpen, Type("b.txt"), Enter, kSave, Type("c.txt"), Enter, kAddOne},
       "c.txt.save"},
      {"Add, then Open", {kAddOne, kOpen, Type("b.txt"), Enter}, nullptr},
      {"Add, then an Open that fails", {kAddOne, kOpen, Type("none.txt"), Enter, Ch(' ')}, "staffcards.save"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case, so that a copy written by an earlier case cannot be taken
    // for this one's.
    InTempDir tmp;
    {
      CardList two;
      FillList(two, 2);
      std::ofstream("b.txt", std::ios::binary) << EncodeCards(two);
    }
    Loaded h(3);
    h.app.file.SetPlaces(h.state.path(), tmp.path);
    h.Press(c.keys);
    const std::string said = h.app.KeepInEmergencyCopy();
    if (!c.copy) {
      EXPECT_EQ(said, "");
      EXPECT_FALSE(std::ifstream("staffcards.save").good());
      continue;
    }
    EXPECT_EQ(said, std::string("the unsaved card list was written to ") + c.copy);
    EXPECT_EQ(ReadFile(c.copy), EncodeCards(h.list()));
  }
}

// The records by id stay right through New, Add and Delete.
TEST(Commands, TheIdIndexFollowsNewAddAndDelete) {
  const Keys kAddOne = {kAdd, Type("Новый"), Enter, Enter, Type("1.1.1"), Enter, Enter};
  // Ids must run 1, 2, 3 along the list, and entry id - 1 of the index must be that very node, not
  // an equal one. A failing ASSERT here leaves only the lambda, so the test itself goes on.
  const auto check = [](const CardList& l) {
    int id = 0;
    for (const persone* p = l.beg.get(); p; p = p->next.get()) {
      ++id;
      ASSERT_EQ(p->id, id);
      ASSERT_EQ(l.ById().at(static_cast<std::size_t>(id - 1)), p);
    }
    // Catches entries for records already deleted, which the walk along the list would not meet.
    EXPECT_EQ(static_cast<int>(l.ById().size()), l.count);
  };
  Loaded h(3);
  h.Press({kNew, kAddOne});
  check(h.list());
  EXPECT_EQ(h.list().count, 1);
  h.Press({kDelete, kAddOne, kAddOne});
  check(h.list());
  EXPECT_EQ(h.list().count, 2);
  EXPECT_EQ(NameAt(h.con(), 2), "Новый");
}

// A date longer than its column runs over the bar; after a sort moves it
// away, the frame is drawn again, and the bar is whole where it was.
TEST(Commands, ASortRedrawsTheFrameUnderALongDate) {
  AppHarness h;
  // This date is written as -32768.-32768.-32768, 20 characters from column 49 to 68, and so
  // covers the bar in column 63. The column itself has room for 14.
  AddRecord(h.list(), "Яковлев", "", -32768, -32768, -32768, "");
  AddRecord(h.list(), "Борисов", "", 1, 1, 1, "");
  ShowFromTop(h.con(), h.list(), h.view());
  ASSERT_NE(Row(h.con(), 5, 63, 63), "│");  // the long date covers it
  h.Press(SortBy(1));
  EXPECT_EQ(NameAt(h.con(), 1), "Борисов");
  EXPECT_EQ(Row(h.con(), 5, 63, 63), "│");
  // The short date must be followed by blanks up to the bar, with no digits left over from the
  // long one.
  EXPECT_EQ(Row(h.con(), 5, 49, 62), "1.1.1         ");
}

// Two programs on one card file, each opening it by one name and saving it
// by another: the second save merges whatever the spellings, and a save
// over bytes that did not change needs no merge.
TEST(Commands, TheFileIsKnownHoweverItsNameIsSpelt) {
  const Keys kAddOne = {kAdd, Type("Новый"), Enter, Enter, Type("1.1.1"), Enter, Enter};
  const struct {
    const char* first;
    const char* second;
  } spellings[] = {{"s.txt", "s.txt"}, {"s.txt", "./s.txt"}, {"./s.txt", "d/../s.txt"}, {"link", "s.txt"}};
  for (const auto& sp : spellings) {
    SCOPED_TRACE(testing::Message() << sp.first << " and " << sp.second);
    InTempDir tmp;
    ::mkdir("d", 0700);
    // The link and the directory d exist so that "link" and "d/../s.txt" really lead to s.txt.
    ASSERT_EQ(::symlink("s.txt", "link"), 0);
    {
      Loaded start(2);
      start.Press({kSave, Type("s.txt"), Enter});
    }
    AppHarness a, b;
    a.Press({kOpen, Type(sp.first), Enter});
    b.Press({kOpen, Type(sp.second), Enter});
    ASSERT_EQ(a.list().count, 2);
    ASSERT_EQ(b.list().count, 2);
    // b saves first, so the file that a opened with two records now has three, and a's save meets
    // bytes it does not know.
    b.Press({kAddOne, kSave, Type(sp.first), Enter});
    const std::string theirs = ReadFile("s.txt");
    a.Press({kAddOne, kSave, Type(sp.second), Enter});
    EXPECT_NE(Row(a.con(), 12, 1, 80).find("Файл был изменён другой программой: изменения объединены."),
              std::string::npos)
        << Row(a.con(), 12, 1, 80);
    // The two added records are identical in every field, yet both must survive: the merge may not
    // treat them as one.
    EXPECT_EQ(ReadFile("s.txt"), theirs + cp866::FromUtf8("Новый\r\n\r\n1.1.1\r\n\r\n"));  // both adds
    EXPECT_EQ(ReadFile("s.txt"), EncodeCards(a.list()));
    // Only touched since: no byte changed, nothing refused.
    a.Press({Ch(' '), kOpen, Type(sp.first), Enter});
    ::utimensat(AT_FDCWD, "s.txt", std::array<timespec, 2>{{{0, UTIME_OMIT}, {1, 0}}}.data(), 0);
    // The file's modification time was just set to one second after the epoch with its bytes
    // unchanged. This save must go by the contents: a count of 5 is the 4 merged records read back
    // plus the new one.
    a.Press({kAddOne, kSave, Type(sp.second), Enter});
    EXPECT_EQ(a.list().count, 5);
    EXPECT_EQ(ReadFile("s.txt"), EncodeCards(a.list()));
  }
}

// The directory not synced after the file was put in place: the box says
// so, and the next save is not refused as if another program had written.
TEST(Commands, ASaveWhoseDirectoryWasNotSyncedIsStillTheProgramsOwn) {
  InTempDir tmp;
  struct DirSyncFails : FileOps {
    // A save syncs twice, first the file and then its directory, so call 2 is the directory of the
    // first save. The second save makes calls 3 and 4, which succeed.
    int calls = 0;
    int fsync(int fd) override { return ++calls == 2 ? (errno = EIO, -1) : FileOps::fsync(fd); }
  } ops;
  ScriptKeys kb;
  App app(kb, ops);
  app.Start();
  FillList(app.list, 3);
  ShowFromTop(app.con, app.list, app.view);
  kb.Add({kSave, Type("s.txt"), Enter});
  RunUntilKeysEnd([&] { app.Loop(); });
  EXPECT_NE(Row(app.con, 12, 1, 80).find("Ошибка"), std::string::npos) << Row(app.con, 12, 1, 80);
  // The error is shown although the new contents are already in place, since the directory is
  // synced only after the file has been put there.
  EXPECT_EQ(ReadFile("s.txt"), EncodeCards(app.list));
  kb.Add({Ch(' '), kSave, Type("s.txt"), Enter});
  RunUntilKeysEnd([&] { app.Loop(); });
  EXPECT_EQ(Row(app.con, 12, 1, 80).find("изменён"), std::string::npos) << Row(app.con, 12, 1, 80);
  EXPECT_EQ(ops.calls, 4);  // the second save went through: its file and its directory
}

// The same over a file opened first and changed: the file stays the
// program's own, and its journal stays until a save is synced whole.
TEST(Commands, AfterASaveNotSyncedTheJournalStaysAndTheNextSaveGoesThrough) {
  const Keys kAddOne = {kAdd, Type("Новый"), Enter, Enter, Type("1.1.1"), Enter, Enter};
  InTempDir tmp;
  {
    CardList three;
    FillList(three, 3);
    std::ofstream("s.txt", std::ios::binary) << EncodeCards(three);
  }
  // The failing call is picked by what is being synced, not by its number, so syncs made before
  // the test arms it do not matter. It disarms itself, which lets the next save sync its directory
  // normally.
  struct DirSyncFails : FileOps {
    bool armed = false;  // the next sync of a directory fails
    int fsync(int fd) override {
      struct stat st;
      if (armed && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        armed = false;
        errno = EIO;
        return -1;
      }
      return FileOps::fsync(fd);
    }
  } ops;
  ScriptKeys kb;
  App app(kb, ops);
  ScratchDir state;
  app.file.SetPlaces(state.path(), tmp.path);
  app.Start();
  kb.Add({kOpen, Type("s.txt"), Enter, kAddOne});
  RunUntilKeysEnd([&] { app.Loop(); });
  const std::string journal = ".s.txt.staffcards-journal";
  // The added record is journalled before any save; without this check, the later one that the
  // journal is gone could pass for a journal that was not written at all.
  ASSERT_TRUE(std::ifstream(journal).good());
  ops.armed = true;
  kb.Add({kSave, Type("s.txt"), Enter});
  RunUntilKeysEnd([&] { app.Loop(); });
  EXPECT_NE(Row(app.con, 12, 1, 80).find("Ошибка: Файл не сохранён!"), std::string::npos) << Row(app.con, 12, 1, 80);
  EXPECT_EQ(ReadFile("s.txt"), EncodeCards(app.list));
  EXPECT_TRUE(std::ifstream(journal).good());  // a power cut may still undo that save
  kb.Add({Ch(' '), kSave, Type("s.txt"), Enter});
  RunUntilKeysEnd([&] { app.Loop(); });
  EXPECT_EQ(Row(app.con, 12, 1, 80).find("изменён"), std::string::npos) << Row(app.con, 12, 1, 80);
  // Only now have file and directory both been synced, so the journal is no longer needed and must
  // be gone.
  EXPECT_FALSE(std::ifstream(journal).good());
  EXPECT_EQ(ReadFile("s.txt"), EncodeCards(app.list));
}
