// What the screen does by each field, beside kFields and in its order: the
// command of "Поиск по" and of "Сортировка по", the caption both drop-downs
// show, and the search box's texts. The menu's rows for the eight commands
// and the main loop's dispatch of them are made from this table.
#pragma once

#include <array>
#include <cstdint>

#include "core/cp866.hpp"
#include "core/record.hpp"
#include "ui/menu.hpp"

struct FieldCommands {
  Field field;
  std::int16_t find, sort;  // action codes
  const char* caption;      // in the drop-downs
  const char* title;        // of the search box
  const char* label;        // before the input area
  int label_width;
};

inline constexpr std::array<FieldCommands, kFields.size()> kFieldCommands = {{
    {Field::kName, action::kFindName, action::kSortName, "Фамилии"_cp, "Поиск сотрудника по фамилии"_cp,
     "Введите ФИО"_cp, 11},
    {Field::kDolgn, action::kFindDolgn, action::kSortDolgn, "Должности"_cp, "Поиск сотрудника по должности"_cp,
     "Введите должность"_cp, 17},
    {Field::kDate, action::kFindDate, action::kSortDate, "Дате поступления"_cp,
     "Поиск сотрудника по дате поступления"_cp, "Введите дату поступления"_cp, 24},
    {Field::kAdres, action::kFindAdres, action::kSortAdres, "Адресу"_cp, "Поиск сотрудника по адресу"_cp,
     "Введите адрес"_cp, 13},
}};

// Each row stands at its field's place, and the action codes run in the
// fields' order, as the menu shows them.
static_assert([] {
  for (std::size_t i = 0; i < kFieldCommands.size(); ++i) {
    const FieldCommands& c = kFieldCommands[i];
    if (c.field != static_cast<Field>(i) || c.find != action::kFindName + static_cast<int>(i) ||
        c.sort != action::kSortName + static_cast<int>(i))
      return false;
  }
  return true;
}());

// The row whose search or sort this action is; nullptr for another action.
constexpr const FieldCommands* FindCommand(int action) {
  const int i = action - action::kFindName;
  return i >= 0 && i < static_cast<int>(kFieldCommands.size()) ? &kFieldCommands[static_cast<std::size_t>(i)] : nullptr;
}
constexpr const FieldCommands* SortCommand(int action) {
  const int i = action - action::kSortName;
  return i >= 0 && i < static_cast<int>(kFieldCommands.size()) ? &kFieldCommands[static_cast<std::size_t>(i)] : nullptr;
}
