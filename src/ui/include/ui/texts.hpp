// The messages the program shows in its message box and dialogs. Captions
// and titles stand with their tables: the menu (menu.cpp), the fields of a
// search or sort (fieldcommands.hpp), the forms (dialogs.cpp).
#pragma once

#include "core/cp866.hpp"
#include "core/result.hpp"

namespace text {
inline const char* const kListEmpty = "Список пуст!"_cp;
inline const char* const kOnlyOne = "В списке всего один сотрудник!"_cp;
inline const char* const kNotFound = "Ошибка: Файл не найден!"_cp;
inline const char* const kNothingToSave = "Список пуст! Нечего сохранять."_cp;
inline const char* const kDateFormat = "Ошибка! Нужно вводить дату в формате (день.месяц.год)"_cp;
inline const char* const kPressKey = "Нажмите любую кнопку..."_cp;
inline const char* const kNoMatch = "Сотрудников с такими данными не найдено!"_cp;
inline const char* const kKnownData = "Известные данные:"_cp;
// Our own, in the same style.
inline const char* const kListFull = "Список полон! Добавить нельзя."_cp;
inline const char* const kNotSaved = "Ошибка: Файл не сохранён!"_cp;
inline const char* const kChangedOnDisk = "Ошибка: Файл изменён другой программой!"_cp;
inline const char* const kReadError = "Ошибка: Файл не прочитан!"_cp;
inline const char* const kRepaired = "Файл повреждён: часть данных исправлена!"_cp;
inline const char* const kUnprotected = "Внимание: изменения не защищены от сбоя!"_cp;
inline const char* const kMerged = "Файл был изменён другой программой: изменения объединены."_cp;

// What the screen says of how opening or saving a file ended; nullptr when
// it went well. A save in place but not synced is not saved for the user:
// a power cut may undo it.
inline const char* For(const Result& r) {
  static constexpr struct {
    Fault kind;
    const char* const* text;
  } kTexts[] = {{Fault::kNone, nullptr},
                {Fault::kNotOpened, &kNotFound},
                {Fault::kReadFailed, &kReadError},
                {Fault::kChanged, &kChangedOnDisk}};
  for (const auto& t : kTexts)
    if (t.kind == r.kind) return t.text ? *t.text : nullptr;
  return kNotSaved;
}
}  // namespace text
