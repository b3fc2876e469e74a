// The modal dialogs: entry form, detail card, file-name prompt, search.
#pragma once

#include "core/cardlist.hpp"
#include "screen/console.hpp"
#include "screen/keyboard.hpp"
#include "ui/table.hpp"

// The entry form: appends one employee. On a full list says so and adds nothing.
void Add(Console& con, Keyboard& kb, CardList& list);
// The full card of the employee in table row a; nothing for row 0 or no list.
void ShowInfo(Console& con, Keyboard& kb, CardList& list, const TableView& view, int a);
// The prompt for a card file name: at most 12 characters into s[13].
void InputFileName(Console& con, Keyboard& kb, char* s);
struct FieldCommands;
// Search by the field of that row of kFieldCommands.
void Find(Console& con, Keyboard& kb, CardList& list, const FieldCommands& by);
