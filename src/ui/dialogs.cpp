#include "ui/dialogs.hpp"

#include <memory>

#include "core/date.hpp"
#include "core/search.hpp"
#include "screen/box.hpp"
#include "screen/frame.hpp"
#include "ui/fieldcommands.hpp"
#include "ui/lineedit.hpp"
#include "ui/table.hpp"
#include "ui/texts.hpp"

namespace {

// Asks for the date at (x, y) until three numbers come; the error box opens
// over the dialog and the field is typed again.
Date AskDate(Console& con, Keyboard& kb, int x, int y, int right) {
  DateField field(x, y, right);
  Date d;
  while (field.Read(con, kb, d) != 3) {
    HideCursor(con);
    message(con, kb, text::kDateFormat);
    ShowCursor(con);
  }
  return d;
}

}  // namespace

void Add(Console& con, Keyboard& kb, CardList& list) {
  if (list.Full()) {
    message(con, kb, text::kListFull);
    return;
  }
  auto rec = std::make_unique<persone>();
  DrawBox(con, 3, 3, 56, 14, "Введите данные о новом сотруднике"_cp);
  ShowCursor(con);
  constexpr int kTop = 6;
  for (int k = 0; const FieldDef& f : kFields) TextField(con, 6, kTop + k++, f.caption, 16, f.input);
  for (int y = kTop; const FieldDef& f : kFields) {
    if (f.IsDate()) {
      SetDate(*rec, AskDate(con, kb, 22, y++, 54));
      con.SetColors(WHITE, BLUE);  // as the form's fields stand, whatever an error box left
      continue;
    }
    con.MoveTo(22, y++);
    getstr(con, kb, f.text(*rec), static_cast<std::int16_t>(f.size));
  }
  DelBox(con);
  list.AddItem(std::move(rec));
}

namespace {

// The fields of a record, one row each from row y: a label `width` wide
// from column x (the first field's is `first_label`), the text after it in
// the colours already there, and the date in those too when `date_keeps`
// (else in the current colours).
void CardRows(Console& con, int x, int y, int width, const char* first_label, const persone& p, bool date_keeps) {
  for (const FieldDef& f : kFields) {
    TextField(con, x, y, &f == &kFields.front() ? first_label : f.caption, width, f.input);
    con.MoveTo(x + width, y++);
    if (f.IsDate()) WriteDate(con, p, date_keeps);
    else con.WriteKeep(TextOf(p, f.field));
  }
}

}  // namespace

void ShowInfo(Console& con, Keyboard& kb, CardList& list, const TableView& view, int a) {
  if (a == 0 || list.count == 0) return;
  const persone* p = list.Seek(view.IdAt(a));
  if (!p) return;
  DrawBox(con, 3, 3, 57, 12, "Полная информация о сотруднике"_cp);
  CardRows(con, 6, 6, 18, kFields.front().caption, *p, true);
  con.MoveTo(6, 11);
  con.WriteKeep(text::kPressKey);
  PressKey(kb);
  DelBox(con);
}

void InputFileName(Console& con, Keyboard& kb, char* s) {
  DrawBox(con, 10, 10, 55, 12, "");
  TextField(con, 13, 11, "Введите имя файла"_cp, 17, 13);
  con.MoveTo(30, 11);
  ShowCursor(con);
  getstr(con, kb, s, 13, Takes::kPrintable);
  HideCursor(con);
  DelBox(con);
}

void Find(Console& con, Keyboard& kb, CardList& list, const FieldCommands& s) {
  if (list.count == 0) {
    message(con, kb, text::kListEmpty);
    return;
  }
  if (list.count == 1) {
    message(con, kb, text::kOnlyOne);
    return;
  }
  constexpr int kBoxRight = 62;
  DrawBox(con, 5, 5, kBoxRight, 19, s.title);
  TextField(con, 8, 9, s.label, s.label_width, Def(s.field).input);
  const persone* find = nullptr;
  if (Def(s.field).IsDate()) {
    ShowCursor(con);
    const Date d = AskDate(con, kb, 8 + s.label_width, 9, kBoxRight - 2);
    HideCursor(con);
    find = FindDate(list, d);
  } else {
    char str[sizeof persone::name] = {};  // the longest text field
    con.MoveTo(8 + s.label_width, 9);
    ShowCursor(con);
    getstr(con, kb, str, static_cast<std::int16_t>(Def(s.field).input));
    HideCursor(con);
    find = FindPrefix(list, s.field, str);
  }

  con.SetFocus({8, 11});  // the result's first line
  if (find) {
    con.SetColors(WHITE, LIGHTGRAY);
    con.MoveTo(8, 11);
    con.Write(text::kKnownData);
    CardRows(con, 8, 13, 16, "Сотрудник"_cp, *find, false);
  } else {
    con.MoveTo(8, 11);
    con.Write(text::kNoMatch);  // in whatever colours the prompt or the error box left
  }
  con.SetBackground(LIGHTGRAY);
  con.MoveTo(8, 18);
  con.Write(text::kPressKey);
  PressKey(kb);
  DelBox(con);
}
