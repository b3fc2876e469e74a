// report: the cards the filters find, or a month's service anniversaries,
// as pages for a printer or a page for a browser.
#include <algorithm>
#include <ctime>

#include "core/cp866.hpp"
#include "core/fdio.hpp"
#include "core/query.hpp"
#include "report.hpp"
#include "select.hpp"

namespace scripts {

namespace {

struct Today {
  int day, month, year;
};
Today Now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return {tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900};
}

// Whole years of service, by fives, reached in the month: the cards of that
// month's hiring whose date is a day of the calendar with its full year,
// by day; how many dates could not be counted.
ReportRows Anniversaries(const std::vector<const persone*>& cards, int month, int year, long& uncounted) {
  std::vector<std::pair<const persone*, int>> found;
  uncounted = 0;
  for (const persone* p : cards) {
    const Date d = DateOf(*p);
    if (!IsCalendarDate(d) || d.yy < 100) {
      ++uncounted;
      continue;
    }
    const int years = year - d.yy;
    if (d.mm == month && years > 0 && years % 5 == 0) found.emplace_back(p, years);
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first->dd < b.first->dd; });
  ReportRows rows;
  for (const auto& [p, years] : found) {
    rows.cards.push_back(p);
    rows.years.push_back(years);
  }
  return rows;
}

}  // namespace

int Report(const ReportRequest& r) {
  const Filter filter = ParseSelection(r.select);
  const std::vector<SortKey> keys = ParseSortKeys(r.sort);
  const bool html = r.format == "html";
  if (!html && !r.format.empty() && r.format != "text")
    throw UsageProblem("--format: " + Quoted(r.format) + " is none of text, html");
  if (!r.encoding.empty() && r.encoding != "cp866" && r.encoding != "utf-8")
    throw UsageProblem("--encoding: a report is in the locale's encoding, or cp866");
  if (html && r.encoding == "cp866") throw UsageProblem("an HTML report is UTF-8");
  if (r.page_lines < 5) throw UsageProblem("--page-lines: a page takes 5 lines at least");
  if (!r.anniversaries && (r.month || r.year)) throw UsageProblem("--month and --year go with --anniversaries");
  if (r.month < 0 || r.month > 12) throw UsageProblem("--month: 1 to 12");
  if (r.anniversaries && !keys.empty()) throw UsageProblem("anniversaries are by day; --sort goes with the card list");
  CardList list;
  if (!ReadCards(r.file, list)) return 1;
  std::vector<const persone*> found;
  for (const persone* p : list.ById())
    if (filter.Matches(*p)) found.push_back(p);
  const Today today = Now();
  ReportLook look;
  look.title = InCodePage(r.file == "-" ? std::string("stdin") : BaseOf(r.file)).value_or("?");
  look.date = std::to_string(today.day) + "." + std::to_string(today.month) + "." + std::to_string(today.year);
  look.page_lines = r.page_lines;
  ReportRows rows;
  if (r.anniversaries) {
    // The coming month by default; a month without a year, its next coming.
    const int month = r.month ? r.month : today.month % 12 + 1;
    const int year = r.year ? r.year : month >= today.month ? today.year : today.year + 1;
    long uncounted = 0;
    rows = Anniversaries(found, month, year, uncounted);
    if (uncounted > 0)
      Say(std::to_string(uncounted) + (uncounted == 1 ? " card was" : " cards were") +
          " left out: a date that is no day of the calendar, or a two-digit year");
    look.heading = "Юбилеи стажа: "_cp + std::to_string(month) + "." + std::to_string(year);
  } else {
    SortForScripts(found, keys);
    rows.cards = std::move(found);
  }
  // Text in CP866 as asked, in a UTF-8 locale straight as UTF-8, in
  // another locale through its own conversion.
  std::string out;
  if (html) out = HtmlReport(rows, look);
  else if (r.encoding == "cp866") out = TextReport(rows, look, false);
  else if (cp866::LocaleIsUtf8()) out = TextReport(rows, look, true);
  else out = cp866::LinesInLocale(TextReport(rows, look, false));
  return Deliver(r.output, out) ? 0 : 1;
}

}  // namespace scripts
