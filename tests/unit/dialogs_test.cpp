/*
 * Runs the dialogs on scripted keys and an in-memory console, then checks cells, colours, cursor
 * and the records that result. Keys are queued first; RunUntilKeysEnd then gives false if the
 * dialog still wanted a key when they ran out, which leaves the screen as it stood in mid-dialog,
 * and true if the dialog finished. Layout tests rely on the first outcome, result tests on the
 * second or on a direct call. Tests of closing compare the cells before and after, since a dialog
 * must give back what it covered. Positions are column, then row, counted from 1.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/cp866.hpp"
#include "harness.hpp"
#include "screen/box.hpp"
#include "screen/frame.hpp"
#include "ui/dialogs.hpp"
#include "ui/lineedit.hpp"
#include "ui/table.hpp"

using namespace keys;

namespace {
// The work area as the program has it: the table over the blue screen.
struct Screen {
  Console con;
  CardList list;
  TableView view;
  ScriptKeys kb;
  // The records are made before ShowFromTop, which draws from them. With no argument the table is
  // shown empty.
  explicit Screen(int n = 0) {
    ResetScreen(con);
    DrawTable(con);
    HideCursor(con);
    FillList(list, n);
    ShowFromTop(con, list, view);
  }
};
}  // namespace

TEST(Getstr, KeySequences) {
  const struct {
    const char* what;
    // The limit includes the closing zero, so 13 keeps 12 characters. In "room made by Backspace"
    // the thirteenth digit is refused, Backspace removes the 2, x takes its place and y is refused
    // again.
    int n;
    Keys keys;
    std::string stored;  // as UTF-8; the buffer after the zero is not looked at
    std::string shown;   // the field's cells from its first column, trimmed by the test
    int cursor;          // column of the cursor, the field starting at 10
  } cases[] = {
      {"Enter at once", 13, {Enter}, "", "", 10},
      {"Backspace at once", 13, {Bs, Enter}, "", "", 10},
      {"abc, Backspace, d", 13, {Type("abc"), Bs, Type("d"), Enter}, "abd", "abd", 13},
      {"Backspaces stop at the first column", 13, {Type("ab"), Bs, Bs, Bs, Bs, Type("x"), Enter}, "x", "x", 11},
      {"limit 13 keeps 12", 13, {Type("123456789012345"), Enter}, "123456789012", "123456789012", 22},
      {"room made by Backspace", 13, {Type("1234567890123"), Bs, Type("xy"), Enter}, "12345678901x", "12345678901x", 22},
      {"limit 15 keeps 14", 15, {Type("Главный бухгалтер"), Enter}, "Главный бухгал", "Главный бухгал", 24},
      {"limit 30 keeps 29", 30, {Type(std::string(35, 'z')), Enter}, std::string(29, 'z'), std::string(29, 'z'), 39},
      {"Esc is stored", 13, {Type("a"), Esc, Type("b"), Enter}, "a←b", "a←b", 13},
      {"an extended key is dropped whole", 13, {Type("a"), Left, F10, Right, Type("b"), Enter}, "ab", "ab", 12},
      {"line feed and 26 are refused", 13, {Type("a"), Ch(10), Ch(26), Type("b"), Enter}, "ab", "ab", 12},
      {"Cyrillic", 13, {Type("Жук"), Enter}, "Жук", "Жук", 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Console con;
    con.SetColors(WHITE, BLUE);
    con.Clear(1, 1, 80, 25);
    ScriptKeys kb;
    kb.Add(c.keys);
    char buf[40];
    // With no zero byte in the buffer beforehand, the comparison below holds only if getstr writes
    // the closing zero itself.
    std::memset(buf, 'Q', sizeof buf);  // getstr does not clear it
    con.MoveTo(10, 5);
    getstr(con, kb, buf, static_cast<std::int16_t>(c.n));
    // No key may be left over: input past the limit is read and dropped, not left for the next
    // field.
    EXPECT_EQ(kb.left(), 0u);
    EXPECT_EQ(cp866::ToUtf8(buf), c.stored);
    std::string shown = Row(con, 5, 10, 45);
    // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
    // the empty string.
    shown = shown.substr(0, shown.find_last_not_of(' ') + 1);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(con.CursorX(), c.cursor);
    EXPECT_TRUE(AllColors(con, 1, 5, 80, 5, kWhiteOnBlue));
  }
}

TEST(InputFileName, PromptLayoutAndResult) {
  Screen s(3);
  const auto before = s.con.Cells();
  // Room for 12 characters and the closing zero.
  char name[13] = {};
  s.kb.Add(Type("cards"));
  // No Enter is queued, so the prompt is still open when the layout is examined.
  EXPECT_FALSE(RunUntilKeysEnd([&] { InputFileName(s.con, s.kb, name); }));
  EXPECT_TRUE(AllColors(s.con, 10, 10, 55, 10, kBox));
  EXPECT_EQ(Row(s.con, 11, 11, 11), "│");
  EXPECT_EQ(Row(s.con, 11, 54, 54), "│");
  EXPECT_EQ(Row(s.con, 11, 13, 29), "Введите имя файла");
  EXPECT_TRUE(AllColors(s.con, 13, 11, 29, 11, kLabel));
  EXPECT_EQ(Row(s.con, 11, 30, 42), "cards        ");
  EXPECT_TRUE(AllColors(s.con, 30, 11, 42, 11, kWhiteOnBlue));
  EXPECT_TRUE(s.con.CursorVisible());
  // The input area starts at column 30 and "cards" takes five cells, so the cursor stands at 35.
  EXPECT_EQ(s.con.CursorX(), 35);
  s.kb.Add({Type("-2026-12.txt"), Enter});  // 17 typed: 12 kept
  // A second screen is needed because the first run was broken off inside the prompt. Both are
  // built from three records, so the picture saved from the first also serves for the second.
  Screen t(3);
  t.kb.Add({Type("cards-2026-12.txt"), Enter});
  InputFileName(t.con, t.kb, name);
  EXPECT_STREQ(name, "cards-2026-1");
  EXPECT_FALSE(t.con.CursorVisible());
  EXPECT_TRUE(Same(t.con.Cells(), before));
}

// Esc, Tab or Ctrl+A pressed at the prompt make no name the user never meant.
TEST(InputFileName, TakesNoControlCharacters) {
  // Unlike getstr, which stores Esc as a character, this prompt drops it. In the last case
  // Backspace therefore erases the b and not an Esc, which gives "ac".
  const struct {
    const char* what;
    Keys keys;
    const char* name;
  } cases[] = {
      {"Esc then Enter", {Esc, Enter}, ""},
      {"between letters", {Type("a"), Esc, Type("b"), Ch(9), Type("c"), Ch(1), Ch(127), Ch(31), Enter}, "abc"},
      {"Backspace still erases", {Type("ab"), Ch(27), Bs, Type("c"), Enter}, "ac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Screen s;
    // Left unset on purpose: the case that expects an empty name shows that the prompt writes the
    // closing zero even when nothing was typed.
    char name[13];
    s.kb.Add(c.keys);
    InputFileName(s.con, s.kb, name);
    EXPECT_STREQ(name, c.name);
  }
  // Nothing echoed, the cursor where it was.
  Screen s;
  char name[13];
  s.kb.Add({Type("x"), Esc, Ch(9)});
  EXPECT_FALSE(RunUntilKeysEnd([&] { InputFileName(s.con, s.kb, name); }));
  EXPECT_EQ(Row(s.con, 11, 30, 32), "x  ");
  EXPECT_EQ(s.con.CursorX(), 31);
}

namespace {
// The entry form with its keys, up to where they run out.
struct Form : Screen {
  // The Screen base is complete before this body runs, so the table is already drawn when the form
  // opens over it.
  explicit Form(int n, const Keys& k) : Screen(n) {
    kb.Add(k);
    done = RunUntilKeysEnd([&] { Add(con, kb, list); });
  }
  // True once Add has returned, false if it was still waiting for a key.
  bool done = false;
};
}  // namespace

TEST(Add, FormLayout) {
  Form f(0, {Type("Иванов")});
  ASSERT_FALSE(f.done);
  EXPECT_EQ(Row(f.con, 4, 13, 45), "Введите данные о новом сотруднике");
  const struct {
    int y;
    const char* label;
    // The last column of the input area, which starts at 22: up to 51 is 30 columns and up to 36
    // is 15, one more than the 29 and 14 characters that a name and a position can hold.
    int input_to;
  } fields[] = {{6, "ФИО", 51}, {7, "Должность", 36}, {8, "Дата поступления", 36}, {9, "Адрес", 51}};
  for (const auto& fl : fields) {
    SCOPED_TRACE(fl.label);
    // The width is taken from the code page 866 text, one byte to a cell. "ФИО" is six bytes in
    // UTF-8 but fills columns 6 to 8.
    EXPECT_EQ(Row(f.con, fl.y, 6, 5 + static_cast<int>(cp866::FromUtf8(fl.label).size())), fl.label);
    EXPECT_TRUE(AllColors(f.con, 6, fl.y, 21, fl.y, kLabel));
    EXPECT_TRUE(AllColors(f.con, 22, fl.y, fl.input_to, fl.y, kWhiteOnBlue));
    EXPECT_EQ(ColorsAt(f.con, fl.input_to + 1, fl.y), kBox);
  }
  EXPECT_EQ(Row(f.con, 6, 22, 27), "Иванов");
  EXPECT_TRUE(f.con.CursorVisible());
  EXPECT_EQ(f.con.CursorX(), 28);
  EXPECT_EQ(f.con.CursorY(), 6);
}

TEST(Add, DateInputs) {
  const struct {
    const char* what;
    // After a refused date the next key just closes the error box and is not typed into the form,
    // hence the extra 'x' or blank before the second attempt. Enter on an empty field raises no
    // error. 31.02.1999 passes because dates are not held against a calendar, while 40000 is too
    // large for the field.
    Keys date_keys;
    Date date;
  } cases[] = {
      {"1.2.2003", {Type("1.2.2003"), Enter}, {1, 2, 2003}},
      {"01.02.2003", {Type("01.02.2003"), Enter}, {1, 2, 2003}},
      {"rest of the line discarded", {Type("1.2.2003 abc"), Enter}, {1, 2, 2003}},
      {"31.02.1999", {Type("31.02.1999"), Enter}, {31, 2, 1999}},
      {"0.0.0", {Type("0.0.0"), Enter}, {0, 0, 0}},
      {"Enter on the empty field", {Enter, Enter, Type("5.6.7"), Enter}, {5, 6, 7}},
      {"1.2 then Enter", {Type("1.2"), Enter, Ch('x'), Type("3.4.5"), Enter}, {3, 4, 5}},
      {"1/2/2003", {Type("1/2/2003"), Enter, Ch(' '), Type("3.4.5"), Enter}, {3, 4, 5}},
      {"abc", {Type("abc"), Enter, Ch(' '), Type("3.4.5"), Enter}, {3, 4, 5}},
      {"40000.1.1", {Type("40000.1.1"), Enter, Ch(' '), Type("3.4.5"), Enter}, {3, 4, 5}},
      {"two errors", {Type("a"), Enter, Ch(' '), Type("b"), Enter, Ch(' '), Type("9.9.9"), Enter}, {9, 9, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The address typed after the date also shows that nothing from the date line, such as " abc",
    // spills into the next field.
    Form f(0, {Type("Петров"), Enter, Type("токарь"), Enter, c.date_keys, Type("Тула"), Enter});
    ASSERT_TRUE(f.done) << Dump(f.con);
    ASSERT_EQ(f.list.count, 1);
    const persone& p = *f.list.beg;
    EXPECT_STREQ(p.name, "Петров"_cp);
    EXPECT_STREQ(p.dolgn, "токарь"_cp);
    EXPECT_STREQ(p.adres, "Тула"_cp);
    EXPECT_EQ(p.dd, c.date.dd);
    EXPECT_EQ(p.mm, c.date.mm);
    EXPECT_EQ(p.yy, c.date.yy);
    EXPECT_EQ(f.kb.left(), 0u);
  }
}

TEST(Add, TheErrorBoxOpensOverTheFormAndGivesItBack) {
  const Keys typed = {Type("Петров"), Enter, Type("токарь"), Enter, Type("12.2003 и хвост"), Enter};
  // The same keys without the last Enter: the form as it was just before the error box opened.
  Form before_error(3, {Type("Петров"), Enter, Type("токарь"), Enter, Type("12.2003 и хвост")});
  Form g(3, typed);
  ASSERT_FALSE(g.done);
  EXPECT_EQ(Row(g.con, 12, 13, 65), "Ошибка! Нужно вводить дату в формате (день.месяц.год)");
  EXPECT_FALSE(g.con.CursorVisible());

  // After its key the form is back cell for cell, with what was typed; then
  // the new attempt blanks the earlier echo: white on blue in the input area,
  // the box's grey beyond it.
  Form h(3, {typed, Ch(' ')});
  ASSERT_FALSE(h.done);
  // Row 8 is left out because the retry blanks the date there; it is checked by itself below.
  for (int y = 3; y <= 14; ++y)
    if (y != 8) {
      EXPECT_EQ(Row(h.con, y), Row(before_error.con, y)) << "row " << y;
    }
  EXPECT_EQ(Row(h.con, 6, 22, 27), "Петров");
  EXPECT_EQ(Row(h.con, 7, 22, 27), "токарь");
  EXPECT_TRUE(AllColors(h.con, 4, 12, 55, 12, kBox));
  // Columns 22 to 54 are the 33 cells between the start of the input and the frame, so an echo
  // that ran past the input area is wiped as well.
  EXPECT_EQ(Row(h.con, 8, 22, 54), std::string(33, ' '));
  EXPECT_TRUE(AllColors(h.con, 22, 8, 36, 8, kWhiteOnBlue));
  EXPECT_TRUE(AllColors(h.con, 37, 8, 54, 8, kBox));
  EXPECT_TRUE(h.con.CursorVisible());
  EXPECT_EQ(h.con.CursorX(), 22);
  EXPECT_EQ(h.con.CursorY(), 8);
}

TEST(Add, TheDateEchoStaysInsideTheBox) {
  // Of the 60 digits 33 fit before the frame at column 55; the others must not be drawn over it.
  Form f(0, {Type("П"), Enter, Type("т"), Enter, Type(std::string(60, '7'))});
  ASSERT_FALSE(f.done);
  EXPECT_EQ(Row(f.con, 8, 22, 54), std::string(33, '7'));
  EXPECT_EQ(Row(f.con, 8, 55, 55), "│");
  EXPECT_TRUE(AllColors(f.con, 22, 8, 36, 8, kWhiteOnBlue));
  EXPECT_TRUE(AllColors(f.con, 37, 8, 54, 8, kBox));
}

TEST(Add, AfterADateErrorTheAddressShowsWhiteOnBlue) {
  // The route leads through the error box and a second attempt, whose colours must not carry over
  // into the address field.
  Form f(0, {Type("П"), Enter, Type("т"), Enter, Type("x"), Enter, Ch(' '), Type("1.1.1"), Enter, Type("Тула")});
  ASSERT_FALSE(f.done);
  EXPECT_EQ(Row(f.con, 9, 22, 25), "Тула");
  EXPECT_TRUE(AllColors(f.con, 22, 9, 25, 9, kWhiteOnBlue));
}

TEST(Add, ClosesAndAppends) {
  // The two bare Enters leave the position and the address empty, which the form accepts.
  Form f(2, {Type("Новиков"), Enter, Enter, Type("1.1.1"), Enter, Enter});
  ASSERT_TRUE(f.done);
  EXPECT_EQ(f.list.count, 3);
  EXPECT_EQ(f.list.end->id, 3);
  EXPECT_STREQ(f.list.end->name, "Новиков"_cp);
  EXPECT_STREQ(f.list.end->dolgn, "");
  // The new record must be linked backwards too: its prev is the second record, the one owned by
  // the first record's next.
  EXPECT_EQ(f.list.end->prev, f.list.beg->next.get());
  EXPECT_TRUE(f.con.CursorVisible());  // the main loop hides it
  EXPECT_EQ(Row(f.con, 6, 1, 80), Row(Screen(2).con, 6, 1, 80));  // the table is back under the form
}

TEST(Add, AFullListSaysSoAndAddsNothing) {
  Screen s;
  // The list is filled after the screen was drawn, so the table stays as it was and the message is
  // the one thing added.
  FillList(s.list, kMaxRecords);
  EXPECT_FALSE(RunUntilKeysEnd([&] { Add(s.con, s.kb, s.list); }));
  EXPECT_EQ(Row(s.con, 12, 25, 54), "Список полон! Добавить нельзя.");
  Screen t;
  FillList(t.list, kMaxRecords);
  const auto before = t.con.Cells();
  // One key closes the message; Add then returns without opening the form.
  t.kb.Add(Ch(' '));
  Add(t.con, t.kb, t.list);
  EXPECT_EQ(t.list.count, kMaxRecords);
  EXPECT_TRUE(Same(t.con.Cells(), before));
}

TEST(ShowInfo, DetailCardLayout) {
  Screen s;
  AddRecord(s.list, "Иванов Иван Иванович", "инженер", 1, 2, 2003, "Москва, ул. Тверская, 7");
  AddRecord(s.list, "Петров", "токарь", 5, 3, 98, "Тула");
  // The view is set before drawing, since output and ActStr take the rows to show from it. Row 2
  // is then the second record.
  s.view.First = 1;
  s.view.ActiveStr = 2;
  output(s.con, s.list, s.view);
  ActStr(s.con, s.list, s.view, 2);
  EXPECT_FALSE(RunUntilKeysEnd([&] { ShowInfo(s.con, s.kb, s.list, s.view, 2); }));
  EXPECT_EQ(Row(s.con, 4, 15, 44), "Полная информация о сотруднике");
  const struct {
    int y;
    const char* label;
    const char* value;
    int input_to;
  } rows[] = {{6, "ФИО", "Петров", 53}, {7, "Должность", "токарь", 38}, {8, "Дата поступления", "5.3.98", 38}, {9, "Адрес", "Тула", 53}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_TRUE(AllColors(s.con, 6, r.y, 23, r.y, kLabel));
    EXPECT_TRUE(AllColors(s.con, 24, r.y, r.input_to, r.y, kWhiteOnBlue));
    // Measured in code page 866 bytes, so that the value's length equals the number of cells it
    // fills.
    const int len = static_cast<int>(cp866::FromUtf8(r.value).size());
    EXPECT_EQ(Row(s.con, r.y, 24, 23 + len), r.value);
  }
  EXPECT_EQ(Row(s.con, 11, 6, 28), "Нажмите любую кнопку...");
  EXPECT_TRUE(AllColors(s.con, 6, 11, 28, 11, kBox));
  EXPECT_FALSE(s.con.CursorVisible());
}

TEST(ShowInfo, OneKeyClosesItAndTheTableIsBack) {
  Screen s(2);
  // Row 1 is released before row 2 is marked, so the saved picture has a single active row.
  DeActStr(s.con, s.list, s.view, 1);
  s.view.ActiveStr = 2;
  ActStr(s.con, s.list, s.view, 2);
  const auto before = s.con.Cells();
  // Down closes the card and is used up by it: the active row does not move.
  s.kb.Add(Down);
  ShowInfo(s.con, s.kb, s.list, s.view, 2);
  EXPECT_EQ(s.kb.left(), 0u);
  EXPECT_TRUE(Same(s.con.Cells(), before));
}

TEST(ShowInfo, NothingForRowZeroOrAnEmptyList) {
  Screen s;
  const auto before = s.con.Cells();
  // No keys are queued here, so ShowInfo has to return without reading one as well as without
  // drawing.
  ShowInfo(s.con, s.kb, s.list, s.view, 1);
  Screen t(2);
  const auto t_before = t.con.Cells();
  ShowInfo(t.con, t.kb, t.list, t.view, 0);
  EXPECT_TRUE(Same(s.con.Cells(), before));
  EXPECT_TRUE(Same(t.con.Cells(), t_before));
}
