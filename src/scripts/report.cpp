#include "report.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "core/cp866.hpp"

namespace scripts {

namespace {

constexpr std::size_t kPageWidth = 80;
constexpr std::size_t kGap = 2;  // blanks between columns

// A column: its heading and each row's text, all CP866, the texts seen
// where they lie (dates and years in arenas of their own).
struct Column {
  std::string heading;
  std::vector<std::string_view> cells;
  std::size_t width = 0;
};

struct Bytes24 {
  char bytes[24];
};
struct Table {
  std::vector<Bytes24> dates, years;
  std::vector<Column> cols;
};

void MakeColumns(const ReportRows& rows, Table& t) {
  const std::size_t n = rows.cards.size();
  t.dates.resize(n);
  for (const FieldDef& f : kFields) {
    Column c{cp866::FromUtf8(f.header), {}, 0};
    c.cells.reserve(n);
    for (std::size_t r = 0; r < n; ++r) c.cells.push_back(FieldBytes(*rows.cards[r], f, t.dates[r].bytes));
    t.cols.push_back(std::move(c));
    if (f.IsDate() && !rows.years.empty()) {
      t.years.resize(n);
      Column y{"Лет"_cp, {}, 0};
      for (std::size_t r = 0; r < n; ++r) {
        char* text = t.years[r].bytes;
        const char* end = std::to_chars(text, text + sizeof t.years[r].bytes, rows.years[r]).ptr;
        y.cells.emplace_back(text, static_cast<std::size_t>(end - text));
      }
      t.cols.push_back(std::move(y));
    }
  }
}

// Widths: each column as its longest text, the widest giving up a column at
// a time until the page holds them, none below its heading's longest word.
void FitWidths(std::vector<Column>& cols) {
  std::vector<std::size_t> least;
  for (Column& c : cols) {
    c.width = c.heading.size();
    for (const std::string_view s : c.cells) c.width = std::max(c.width, s.size());
    std::size_t word = 1;
    for (std::size_t at = 0; at < c.heading.size();) {
      const std::size_t space = std::min(c.heading.find(' ', at), c.heading.size());
      word = std::max(word, space - at);
      at = space + 1;
    }
    least.push_back(word);
  }
  const auto total = [&] {
    std::size_t sum = kGap * (cols.size() - 1);
    for (const Column& c : cols) sum += c.width;
    return sum;
  };
  while (total() > kPageWidth) {
    std::size_t widest = cols.size();
    for (std::size_t k = 0; k < cols.size(); ++k)
      if (cols[k].width > least[k] && (widest == cols.size() || cols[k].width > cols[widest].width)) widest = k;
    if (widest == cols.size()) break;
    --cols[widest].width;
  }
}

// A text in lines of at most `width`, broken after blanks where it can be,
// inside a word where a word is longer than the line. Nothing is cut. The
// pieces go to out (kMostPieces at most: a field is 29 bytes, a column 3
// wide at least); returns how many.
constexpr std::size_t kMostPieces = 32;
std::size_t Wrap(std::string_view text, std::size_t width, std::string_view* out) {
  std::size_t n = 0;
  while (text.size() > width && n + 1 < kMostPieces) {
    std::size_t cut = text.rfind(' ', width);
    if (cut == std::string_view::npos || cut == 0) cut = width;
    out[n++] = text.substr(0, cut);
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  out[n++] = text;
  return n;
}

// CP866 text onto out, as it is or as UTF-8.
void Put(std::string& out, std::string_view text, bool utf8) {
  if (utf8) cp866::AppendGlyphs(out, text);
  else out.append(text);
}

// One table row as printed lines, each column's wrapped text side by side,
// appended to out; or only counted, when out is nullptr.
std::size_t RowLines(const std::vector<Column>& cols, const std::string_view* texts, std::string* out, bool utf8) {
  std::string_view pieces[8][kMostPieces];
  std::size_t count[8] = {}, height = 1;
  for (std::size_t k = 0; k < cols.size(); ++k) {
    count[k] = Wrap(texts[k], cols[k].width, pieces[k]);
    height = std::max(height, count[k]);
  }
  if (!out) return height;
  for (std::size_t l = 0; l < height; ++l) {
    const std::size_t start = out->size();
    for (std::size_t k = 0; k < cols.size(); ++k) {
      const std::string_view part = l < count[k] ? pieces[k][l] : std::string_view();
      Put(*out, part, utf8);
      if (k + 1 < cols.size()) out->append(cols[k].width - part.size() + kGap, ' ');
    }
    while (out->size() > start && out->back() == ' ') out->pop_back();
    *out += '\n';
  }
  return height;
}

std::string CountLine(std::size_t n) { return "Всего сотрудников: "_cp + std::to_string(n); }

}  // namespace

std::string TextReport(const ReportRows& rows, const ReportLook& look, bool utf8) {
  Table t;
  MakeColumns(rows, t);
  std::vector<Column>& cols = t.cols;
  FitWidths(cols);
  static_assert(kFields.size() + 1 <= 8);
  std::string_view texts[8];
  // The head of each page: the report's heading, the column headings, a rule.
  std::string head;
  if (!look.heading.empty()) {
    Put(head, look.heading, utf8);
    head += '\n';
  }
  for (std::size_t k = 0; k < cols.size(); ++k) texts[k] = cols[k].heading;
  std::size_t head_lines = RowLines(cols, texts, &head, utf8) + !look.heading.empty() + 1;
  std::size_t rule = kGap * (cols.size() - 1);
  for (const Column& c : cols) rule += c.width;
  head.append(rule, '-').push_back('\n');
  // Pages: whole rows as they fit (a row taller than a page's room has the
  // page to itself), the count and its blank line after the last. Counted
  // first, for "стр. N из M".
  const std::size_t per_page = static_cast<std::size_t>(std::max(look.page_lines, 1));
  const std::size_t room = per_page > head_lines + 1 ? per_page - head_lines - 1 : 1;
  const std::size_t n = rows.cards.size();
  std::vector<std::size_t> first_on_page = {0};  // the first row of each page; n for the count's page
  std::size_t used = 0;
  const auto place = [&](std::size_t row, std::size_t height) {
    if (used > 0 && used + height > room) {
      first_on_page.push_back(row);
      used = 0;
    }
    used += height;
  };
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t k = 0; k < cols.size(); ++k) texts[k] = cols[k].cells[r];
    place(r, RowLines(cols, texts, nullptr, utf8));
  }
  place(n, 2);
  std::string out;
  out.reserve((n * 2 + first_on_page.size() * (head_lines + 2)) * (kPageWidth / 2));
  const std::size_t pages = first_on_page.size();
  for (std::size_t p = 0, r = 0; p < pages; ++p) {
    if (p > 0) out += '\f';
    const std::string page = "стр. "_cp + std::to_string(p + 1) + " из "_cp + std::to_string(pages);
    std::string title = look.title;
    title.append("  ").append(look.date);
    title.append(title.size() + page.size() < kPageWidth ? kPageWidth - title.size() - page.size() : 2, ' ');
    Put(out, title, utf8);
    Put(out, page, utf8);
    out += '\n';
    out += head;
    const std::size_t end = p + 1 < pages ? first_on_page[p + 1] : n + 1;
    for (; r < end && r < n; ++r) {
      for (std::size_t k = 0; k < cols.size(); ++k) texts[k] = cols[k].cells[r];
      RowLines(cols, texts, &out, utf8);
    }
    if (r == n && end == n + 1) {
      out += '\n';
      Put(out, CountLine(n), utf8);
      out += '\n';
      ++r;
    }
  }
  return out;
}

namespace {
// Text into HTML, escaped, written in place: at most 6 bytes a byte.
void AppendHtml(std::string& out, std::string_view cp866_text) {
  const std::size_t start = out.size();
  out.resize(start + cp866_text.size() * 6 + 4);
  char* p = out.data() + start;
  const auto put = [&p](std::string_view entity) {
    std::memcpy(p, entity.data(), entity.size());
    p += entity.size();
  };
  for (const char c : cp866_text) {
    switch (c) {
      case '<': put("&lt;"); break;
      case '>': put("&gt;"); break;
      case '&': put("&amp;"); break;
      case '"': put("&quot;"); break;
      case '\'': put("&#39;"); break;
      default: p = cp866::PutUtf8(p, static_cast<std::uint8_t>(c));
    }
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
}
}  // namespace

std::string HtmlReport(const ReportRows& rows, const ReportLook& look) {
  Table t;
  MakeColumns(rows, t);
  const std::vector<Column>& cols = t.cols;
  std::string out;
  out.reserve(rows.cards.size() * 200 + 1024);
  out +=
      "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  AppendHtml(out, look.title);
  out +=
      "</title>\n<style>\n"
      "@page { size: A4; margin: 15mm 12mm; }\n"
      "body { font: 10pt sans-serif; color: #000; background: #fff; }\n"
      "table { border-collapse: collapse; width: 100%; }\n"
      "thead { display: table-header-group; }\n"
      "tr { break-inside: avoid; page-break-inside: avoid; }\n"
      "th, td { border: 0.5pt solid #000; padding: 2pt 4pt; text-align: left; vertical-align: top; }\n"
      "th { font-weight: bold; }\n"
      "</style>\n</head>\n<body>\n<h1>";
  AppendHtml(out, look.heading.empty() ? look.title : look.heading);
  out += "</h1>\n<p>";
  AppendHtml(out, look.title + "  " + look.date + "  " + CountLine(rows.cards.size()));
  out += "</p>\n<table>\n<thead>\n<tr>";
  for (const Column& c : cols) {
    out += "<th>";
    AppendHtml(out, c.heading);
    out += "</th>";
  }
  out += "</tr>\n</thead>\n<tbody>\n";
  for (std::size_t r = 0; r < rows.cards.size(); ++r) {
    out += "<tr>";
    for (const Column& c : cols) {
      out += "<td>";
      AppendHtml(out, c.cells[r]);
      out += "</td>";
    }
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n</body>\n</html>\n";
  return out;
}

}  // namespace scripts
