// Card lists as CSV for spreadsheets and scripts: RFC 4180 (comma, quotes
// where needed, CR LF), UTF-8, four columns under the header
// "ФИО,Должность,Дата поступления,Адрес". Text goes through the code page's
// own table both ways, so every byte a field can hold comes back as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/cardlist.hpp"

// The whole list, header first, records in list order, the date as the
// card file writes it.
std::string ExportCsv(const CardList& list);

struct CsvProblem {
  long line;  // where the row begins, from 1
  std::string reason;
};

// Reads rows of four fields, with or without the header row (and a UTF-8
// byte-order mark), each checked against what a card holds. Only when every
// row is right do they replace what list holds; otherwise list is untouched
// and every row that is not is reported.
std::vector<CsvProblem> ImportCsv(std::string_view csv, CardList& list);
