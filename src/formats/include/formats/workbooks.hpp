// The workbook reader and writer as the commands reach them. They live in
// a module of their own, with the zip and XML libraries, which only a
// workbook loads: CSV is read and written without mapping them.
#pragma once

#include <functional>
#include <string>

#include "core/cardlist.hpp"

class RowChecker;

struct Workbooks {
  // The first sheet's rows to `rows`, from a file that can seek; false
  // with the reason when it is no workbook that can be read.
  bool (*read)(int fd, RowChecker& rows, std::string& why);
  // The workbook's bytes for a card list; false with the reason.
  bool (*write)(const CardList& list, std::string& bytes, std::string& why);
};

// The table, loaded when first asked for; nullptr, with the reason in why,
// when it cannot be had.
using WorkbooksFn = std::function<const Workbooks*(std::string& why)>;
