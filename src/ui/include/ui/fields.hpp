// The four fields a search or a sort goes by, one row each: the menu takes
// the captions of "Поиск по" and "Сортировка по" from here, the main loop
// the command an action runs, the search its box.
#pragma once

#include <cstdint>

#include "core/cardlist.hpp"
#include "core/search.hpp"
#include "ui/menu.hpp"

struct ByField {
  std::int16_t find, sort;  // action codes
  const char* caption;      // in the drop-downs
  const char* title;        // of the search box
  const char* label;        // before the input area
  int label_width;
  Field field;
};

// In menu order: name, position, date of hiring, address.
extern const ByField kByField[4];

// The row whose search or sort this action is; nullptr for another action.
const ByField* FindCommand(int action);
const ByField* SortCommand(int action);
