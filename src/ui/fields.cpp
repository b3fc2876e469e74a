/*
 * Ties each find and sort menu action to the card field it works on, through one constant table
 * that two linear lookups scan.
 */
#include "ui/fields.hpp"

#include "core/cp866.hpp"

// The number is the prompt's length in characters, 7 + 1 + 3 = 11 in the first row, so the two
// change together.
const ByField kByField[4] = {
    {action::kFindName, action::kSortName, "Фамилии"_cp, "Поиск сотрудника по фамилии"_cp, "Введите ФИО"_cp, 11,
     Field::kName},
    {action::kFindDolgn, action::kSortDolgn, "Должности"_cp, "Поиск сотрудника по должности"_cp,
     "Введите должность"_cp, 17, Field::kDolgn},
    {action::kFindDate, action::kSortDate, "Дате поступления"_cp, "Поиск сотрудника по дате поступления"_cp,
     "Введите дату поступления"_cp, 24, Field::kDate},
    {action::kFindAdres, action::kSortAdres, "Адресу"_cp, "Поиск сотрудника по адресу"_cp, "Введите адрес"_cp, 13,
     Field::kAdres},
};

// Null means the action is no search; otherwise the pointer is into the constant table, not the
// caller's to free.
const ByField* FindCommand(int action) {
  for (const ByField& f : kByField)
    if (f.find == action) return &f;
  return nullptr;
}

const ByField* SortCommand(int action) {
  for (const ByField& f : kByField)
    if (f.sort == action) return &f;
  return nullptr;
}
