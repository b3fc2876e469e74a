/*
 * Writes a card list as CSV text and reads such text back, with libcsv splitting it into fields.
 * On import the parser calls OnField and OnRow, which gather one row at a time in a Reader; Row
 * then sets a header aside or has Check turn the fields into a record. Good records collect in the
 * Reader's own list, and ImportCsv moves that into the caller's list only after the parser has
 * finished without a problem.
 */
#include "core/csv.hpp"

#include <csv.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/cp866.hpp"
#include "core/date.hpp"

namespace {

// Written by ExportCsv and compared byte for byte by Row: a first row with other wording is taken
// for data and checked as a card.
constexpr std::array<const char*, 4> kHeader = {"ФИО", "Должность", "Дата поступления", "Адрес"};

// RFC 4180 quoting, and quotes around leading or trailing blanks too, which
// many readers would otherwise trim.
void AppendField(std::string& out, std::string_view utf8) {
  // A comma, quote or line break would otherwise be read as the end of the field or row. Inner
  // quotes are doubled below, so a"b goes out as "a""b".
  const bool quote = utf8.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!utf8.empty() && (utf8.front() == ' ' || utf8.back() == ' ' || utf8.front() == '\t' ||
                                        utf8.back() == '\t'));
  if (!quote) {
    out += utf8;
    return;
  }
  out += '"';
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The length is bounded by the array's size, so a field filled to its last byte, with no zero
// after it, is still read within its array.
void AppendText(std::string& out, const char* field, std::size_t size) {
  AppendField(out, cp866::ToUtf8(std::string_view(field, strnlen(field, size))));
}

// A text field read from CSV into its CP866 bytes; empty reason when it fits.
std::string ToField(std::string_view utf8, std::size_t limit, const char* what, std::string& bytes) {
  // Check passes the same string for each text field, so what the last one left must go first.
  bytes.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const char32_t u = cp866::DecodeUtf8(utf8, i);
    // U+FFFD marks a malformed sequence unless the bytes just consumed spell that very character,
    // hence the look back at them.
    if (u == 0xFFFD && utf8.substr(start, i - start) != "\xEF\xBF\xBD") return std::string(what) + ": not UTF-8";
    if (u == '\r' || u == '\n') return std::string(what) + ": a line break inside the field";
    if (u == 0) return std::string(what) + ": a zero byte inside the field";
    if (u == 26) return std::string(what) + ": a byte 26 inside the field";
    const int b = cp866::FromGlyph(u);
    if (b < 0) {
      char code[32];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(u));
      return std::string(what) + ": character " + code + " is not in code page 866";
    }
    bytes += static_cast<char>(b);
  }
  // Measured after conversion, in code page bytes: a Cyrillic letter counts as one here, though it
  // takes two bytes in UTF-8.
  if (bytes.size() > limit)
    return std::string(what) + " is longer than " + std::to_string(limit) + " characters";
  return {};
}

// "d.m.y": three integers, each an optional minus and digits.
std::string ToDate(std::string_view s, Date& d) {
  long v[3];
  std::size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (i >= s.size() || s[i] != '.') return "date is not d.m.y";
      ++i;
    }
    const bool neg = i < s.size() && s[i] == '-';
    i += neg;
    const std::size_t digits = i;
    long x = 0;
    // Held at 1000000 so that a long run of digits cannot overflow; that is still outside the
    // range tested below, so 99999999 is refused and not wrapped into a valid number.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) x = std::min(x * 10 + (s[i] - '0'), 1000000L);
    if (i == digits) return "date is not d.m.y";
    v[k] = neg ? -x : x;
    if (v[k] < -32768 || v[k] > 32767) return "date: a number outside -32768..32767";
  }
  if (i != s.size()) return "date is not d.m.y";
  d = {static_cast<std::int16_t>(v[0]), static_cast<std::int16_t>(v[1]), static_cast<std::int16_t>(v[2])};
  return {};
}

// What libcsv hands over, row by row.
struct Reader {
  // Filled by OnField and emptied at the end of Row.
  std::vector<std::string> fields;
  long line = 1;         // the physical line being fed
  long row_line = 1;     // where the current row began
  bool row_start = true;
  bool first_row = true;
  CardList rows;
  std::vector<CsvProblem> problems;
  // Rows of data so far, the header not among them.
  long count = 0;

  void Problem(std::string reason) { problems.push_back({row_line, std::move(reason)}); }

  void Row() {
    // The size is tested first because std::equal goes by the length of fields and would run past
    // the four names of kHeader on a longer row.
    const bool header = first_row && fields.size() == 4 &&
                        std::equal(fields.begin(), fields.end(), kHeader.begin());
    first_row = false;
    if (!header) Check();
    fields.clear();
    row_start = true;
    row_line = line;  // a row ended by a lone CR goes on in the same line
  }

  void Check() {
    // Counting goes on past the limit, but only the first row beyond it is reported, so a huge
    // file gives one message and not one for each extra row.
    if (++count > kMaxRecords) {
      if (count == kMaxRecords + 1) Problem("more than " + std::to_string(kMaxRecords) + " rows");
      return;
    }
    if (fields.size() != 4) {
      Problem("expected 4 fields, found " + std::to_string(fields.size()));
      return;
    }
    auto rec = std::make_unique<persone>();
    const struct {
      char* field;
      std::size_t limit;
      const char* what;
      // Columns 0, 1 and 3 are texts; column 2 is the date, read apart below.
      std::size_t column;
    } texts[] = {{rec->name, 29, "name", 0}, {rec->dolgn, 14, "position", 1}, {rec->adres, 29, "address", 3}};
    bool ok = true;
    std::string bytes;
    // A bad field does not end the check, so one row can report several problems at once.
    for (const auto& t : texts) {
      const std::string reason = ToField(fields[t.column], t.limit, t.what, bytes);
      if (!reason.empty()) {
        Problem(reason);
        ok = false;
        continue;
      }
      // Copies no terminating zero: the bytes after the text stay as make_unique left them.
      std::memcpy(t.field, bytes.data(), bytes.size());
    }
    Date d;
    if (const std::string reason = ToDate(fields[2], d); !reason.empty()) {
      Problem(reason);
      ok = false;
    }
    rec->dd = d.dd;
    rec->mm = d.mm;
    rec->yy = d.yy;
    // After the first problem the list will not be used, so later rows are still checked but no
    // longer kept.
    if (ok && problems.empty()) rows.AddItem(std::move(rec));
  }
};

// The text is copied, since libcsv reuses its buffer for the next field.
extern "C" void OnField(void* data, std::size_t len, void* user) {
  static_cast<Reader*>(user)->fields.emplace_back(static_cast<const char*>(data), len);
}
extern "C" void OnRow(int, void* user) { static_cast<Reader*>(user)->Row(); }
// Blanks are data: a field keeps them, quoted or not.
extern "C" int NoSpace(unsigned char) { return 0; }

}  // namespace

std::string ExportCsv(const CardList& list) {
  std::string out;
  for (std::size_t k = 0; k < kHeader.size(); ++k) {
    if (k) out += ',';
    out += kHeader[k];
  }
  out += "\r\n";
  for (const persone* p = list.beg.get(); p; p = p->next.get()) {
    AppendText(out, p->name, sizeof p->name);
    out += ',';
    AppendText(out, p->dolgn, sizeof p->dolgn);
    out += ',';
    // Three numbers of up to six characters, as in -32768, and two points make 20, with the
    // closing zero 21.
    char date[24];
    out.append(date, static_cast<std::size_t>(FormatDate(date, p->dd, p->mm, p->yy)));
    out += ',';
    AppendText(out, p->adres, sizeof p->adres);
    out += "\r\n";
  }
  return out;
}

std::vector<CsvProblem> ImportCsv(std::string_view csv, CardList& list) {
  if (csv.substr(0, 3) == "\xEF\xBB\xBF") csv.remove_prefix(3);  // a spreadsheet's byte-order mark
  csv_parser parser;
  // CSV_STRICT makes a misplaced quote an error, and CSV_STRICT_FINI does the same for a quote
  // still open at the end.
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) return {{0, "out of memory"}};
  csv_set_space_func(&parser, NoSpace);
  Reader r;
  // Fed a line at a time, so that every row knows the line it began on.
  while (!csv.empty()) {
    const std::size_t end = csv.find('\n');
    const std::string_view chunk = csv.substr(0, end == std::string_view::npos ? csv.size() : end + 1);
    if (r.row_start && chunk.find_first_not_of("\r\n") != std::string_view::npos) {
      r.row_line = r.line;  // blank lines between rows are no rows
      r.row_start = false;
    }
    // A short count means that the parser stopped. Where the next row begins is then unknown, so
    // the import ends with what was found so far.
    if (csv_parse(&parser, chunk.data(), chunk.size(), OnField, OnRow, &r) != chunk.size()) {
      r.problems.push_back({r.line, csv_error(&parser) == CSV_EPARSE ? "malformed quoting" : "out of memory"});
      csv_free(&parser);
      return r.problems;
    }
    csv.remove_prefix(chunk.size());
    ++r.line;
  }
  // Also hands over a last row that has no line break after it, so it must come before the look at
  // the problems.
  if (csv_fini(&parser, OnField, OnRow, &r) != 0) r.problems.push_back({r.row_line, "a quote is not closed"});
  csv_free(&parser);
  if (!r.problems.empty()) return r.problems;
  list.Replace(std::move(r.rows));
  return {};
}
