// Card lists as XLSX workbooks for spreadsheets: one sheet, the header row
// bold and frozen under an autofilter, every cell text (the date too, as
// the card file holds it), so that no spreadsheet turns a value into
// something else. Reading takes the first sheet of any workbook: shared and
// inline strings, numbers, booleans, and dates as date cells.
#pragma once

#include <string>
#include <string_view>

#include "core/cardlist.hpp"
#include "exchange/rows.hpp"

// The workbook's bytes; false with the reason in why.
bool ExportXlsx(const CardList& list, std::string& bytes, std::string& why);

// Hands the first sheet's rows, by their row numbers, to `rows`; a number
// in a text column is taken as its decimal text with a warning, a number in
// a date format as d.m.yyyy. False, with the reason, when the bytes are no
// workbook that can be read.
bool ReadXlsx(std::string_view bytes, RowChecker& rows, std::string& why);

// Whether bytes begin as a zip archive (an XLSX workbook) does.
bool LooksLikeXlsx(std::string_view bytes);
