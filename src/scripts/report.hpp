// Reports for people: the cards laid out in pages for a printer, or as one
// HTML page for a browser to print; and the service anniversaries of a month.
#pragma once

#include <string>
#include <vector>

#include "core/cardlist.hpp"

namespace scripts {

// A report's columns beyond the card's own: the years of service.
struct ReportRows {
  std::vector<const persone*> cards;
  std::vector<int> years;  // empty, or the years of each card
};

struct ReportLook {
  std::string title;  // the card file's name
  std::string date;   // printed on, d.m.yyyy
  std::string heading;  // what the report is, or empty
  int page_lines = 66;
};

// Text pages, in CP866 or UTF-8: a title line and the column headings on
// each, rows wrapped inside their columns, form feeds between pages, the
// count last.
std::string TextReport(const ReportRows& rows, const ReportLook& look, bool utf8);
// One self-contained HTML page in UTF-8, its table's head repeated on each
// printed page.
std::string HtmlReport(const ReportRows& rows, const ReportLook& look);

}  // namespace scripts
