// Card lists as XLSX workbooks for spreadsheets: one sheet, the header row
// bold and frozen under an autofilter, every cell text (the date too, as
// the card file holds it), so that no spreadsheet turns a value into
// something else. Reading takes the first sheet of any workbook: shared and
// inline strings, numbers, booleans, and dates as date cells.
#pragma once

#include <string>
#include <string_view>

#include "core/cardlist.hpp"
#include "formats/kind.hpp"
#include "formats/rows.hpp"
#include "formats/workbooks.hpp"

// The workbook's bytes; false with the reason in why.
bool ExportXlsx(const CardList& list, std::string& bytes, std::string& why);

// Hands the first sheet's rows, by their row numbers, to `rows`; a number
// in a text column is taken as its decimal text with a warning, a number in
// a date format as d.m.yyyy. False, with the reason, when the bytes are no
// workbook that can be read. Whatever the workbook holds, it is read in
// parts and in bounded memory: only the shared strings the sheet's cells
// name are kept, each cut to what a field or a message can use, and the
// reading stops once more rows hold values than a card list can take.
bool ReadXlsx(std::string_view bytes, RowChecker& rows, std::string& why);
// The same from an open file that can seek; fd stays the caller's.
bool ReadXlsxFile(int fd, RowChecker& rows, std::string& why);

// The reader and the writer as one table, which the workbooks' module hands
// out and the commands take.
const Workbooks& XlsxWorkbooks();
