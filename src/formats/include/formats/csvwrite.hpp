// Card lists as CSV for scripts and spreadsheets: RFC 4180 (quotes where
// needed, CR LF), UTF-8, under the header "ФИО,Должность,Дата поступления,
// Адрес"; ';' in place of ',' where a spreadsheet in a Russian locale wants
// it. Text goes through the code page's own table, so every byte a field
// can hold comes back as it was.
#pragma once

#include <span>
#include <string>

#include "core/cardlist.hpp"

// The whole list, header first, records in list order, the date as the
// card file writes it.
std::string ExportCsv(const CardList& list);
// The same a line at a time: the header, and one record's row, of these
// fields in this order.
void AppendCsvHeader(std::string& out, char sep = ',', std::span<const Field> fields = kAllFields);
void AppendCsvRow(std::string& out, const persone& p, char sep = ',', std::span<const Field> fields = kAllFields);
