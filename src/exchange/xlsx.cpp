/*
 * Turns a card list into an XLSX workbook held in memory, and streams the first sheet of such a
 * workbook into a row checker. Export writes a temporary file through libxlsxwriter and reads its
 * bytes back. Reading opens the bytes as a zip archive and runs one part after another through
 * expat, each with its own SAX handler. The order matters: the workbook part gives the sheet's
 * relationship and the date system, the relationships give its path, and the styles and shared
 * strings must be complete before the sheet, whose cells refer to both by index.
 */
#include "exchange/xlsx.hpp"

#include <expat.h>
#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/cp866.hpp"
#include "core/date.hpp"
#include "exchange/fdio.hpp"

namespace {

// Both directions rely on this width: the order name, position, date, address is the same in the
// exported cells, in kColumnName and in the fields handed to the checker.
constexpr int kColumns = 4;
constexpr std::size_t kMaxCellBytes = 1024;  // more than any field can hold; the rest is not kept
constexpr std::size_t kMaxSharedStrings = std::size_t{1} << 22;

// A field that fills its whole array may have no terminating zero, so the length is bounded by the
// array's size before the CP866 text is converted.
std::string Utf8Of(const char* field, std::size_t size) {
  return cp866::ToUtf8(std::string_view(field, strnlen(field, size)));
}

// Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so three Cyrillic letters in
// six bytes count as 3. Column widths need characters, not bytes.
std::size_t Characters(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// --- writing ---

struct WorkbookCloser {
  // Runs only when ExportXlsx leaves early; the normal path releases the pointer and closes the
  // workbook itself to see the error code.
  void operator()(lxw_workbook* wb) const {
    if (wb) workbook_close(wb);
  }
};

// --- reading: the parts of the archive, through expat ---

// Element names as expat gives them with namespaces: "uri|local"; only the
// local part matters here (transitional and strict workbooks differ in
// their namespaces, not in their names).
std::string_view Local(const XML_Char* name) {
  std::string_view s = name;
  const auto bar = s.rfind('|');
  return bar == std::string_view::npos ? s : s.substr(bar + 1);
}

// expat passes attributes as name, value, name, value and a final null, hence the step of two.
// Since only local names are compared, "id" finds r:id on a sheet element but not its sheetId.
const char* Attr(const XML_Char** atts, std::string_view local) {
  for (int i = 0; atts[i]; i += 2)
    if (Local(atts[i]) == local) return atts[i + 1];
  return nullptr;
}

// A SAX handler over one part of the archive.
struct Handler {
  // Text may arrive in several pieces for one element, so handlers append and act on the value
  // only when the element ends.
  virtual ~Handler() = default;
  virtual void Start(std::string_view name, const XML_Char** atts) = 0;
  virtual void End(std::string_view name) = 0;
  virtual void Text(std::string_view) {}
};

class Archive {
 public:
  bool Open(std::string_view bytes, std::string& why) {
    zip_error_t err;
    zip_error_init(&err);
    // The 0 leaves ownership of the buffer with the caller: bytes must outlive the archive,
    // because parts are read from it during Parse.
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (src) zip_ = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!zip_) {
      // A successful open takes over the source; after a failed one it is still ours to free. The
      // message is copied into why before the error object is released.
      if (src) zip_source_free(src);
      why = std::string("not an XLSX workbook: ") + zip_error_strerror(&err);
    }
    zip_error_fini(&err);
    return zip_ != nullptr;
  }
  ~Archive() {
    // Discard closes the archive without trying to write anything back.
    if (zip_) zip_discard(zip_);
  }
  bool Has(const std::string& part) const { return zip_name_locate(zip_, part.c_str(), 0) >= 0; }

  // Streams the part through expat into h; false with the reason.
  bool Parse(const std::string& part, Handler& h, std::string& why) const {
    zip_file_t* f = zip_fopen(zip_, part.c_str(), 0);
    if (!f) {
      why = "the workbook has no " + part;
      return false;
    }
    const XML_Parser p = XML_ParserCreateNS(nullptr, '|');
    XML_SetUserData(p, &h);
    XML_SetElementHandler(
        p,
        [](void* u, const XML_Char* name, const XML_Char** atts) { static_cast<Handler*>(u)->Start(Local(name), atts); },
        [](void* u, const XML_Char* name) { static_cast<Handler*>(u)->End(Local(name)); });
    XML_SetCharacterDataHandler(p, [](void* u, const XML_Char* s, int len) {
      static_cast<Handler*>(u)->Text(std::string_view(s, static_cast<std::size_t>(len)));
    });
    char buf[1 << 16];
    bool ok = true;
    for (;;) {
      const zip_int64_t n = zip_fread(f, buf, sizeof buf);
      if (n < 0) {
        why = part + ": " + zip_strerror(zip_);
        ok = false;
        break;
      }
      // The read that returns 0 bytes is passed on too, as the final piece: only then can expat
      // report a document that stops before its root element is closed.
      if (XML_Parse(p, buf, static_cast<int>(n), n == 0) != XML_STATUS_OK) {
        why = part + ": " + XML_ErrorString(XML_GetErrorCode(p)) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(p));
        ok = false;
        break;
      }
      if (n == 0) break;
    }
    XML_ParserFree(p);
    zip_fclose(f);
    return ok;
  }

 private:
  zip_t* zip_ = nullptr;
};

// xl/workbook.xml: the first sheet's relationship, and the date system.
struct WorkbookPart : Handler {
  std::string first_sheet_rel;
  bool date1904 = false;
  void Start(std::string_view name, const XML_Char** atts) override {
    if (name == "workbookPr") {
      const char* v = Attr(atts, "date1904");
      date1904 = v && (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0);
    } else if (name == "sheet" && first_sheet_rel.empty()) {
      // Only the first sheet with a relationship id counts; later ones find the string filled. If
      // there is none it stays empty, and ReadXlsx looks that up like any other id.
      if (const char* id = Attr(atts, "id")) first_sheet_rel = id;
    }
  }
  void End(std::string_view) override {}
};

// xl/_rels/workbook.xml.rels: where each relationship points.
struct RelsPart : Handler {
  std::map<std::string, std::string> target;
  void Start(std::string_view name, const XML_Char** atts) override {
    if (name != "Relationship") return;
    const char *id = Attr(atts, "Id"), *to = Attr(atts, "Target");
    if (id && to) target[id] = to;
  }
  void End(std::string_view) override {}
};

// Built-in number formats that show a date (ECMA-376, 18.8.30), the
// East Asian ones included.
bool BuiltinDate(int id) { return (id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58); }

// A custom format shows a date when it has a day or a year outside quoted
// text, escapes and [colour] brackets.
bool FormatShowsDate(std::string_view code) {
  bool quoted = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') quoted = !quoted;
    else if (quoted) continue;
    else if (c == '\\') ++i;
    else if (c == '[') i = std::min(code.find(']', i), code.size());
    else if (c == 'd' || c == 'D' || c == 'y' || c == 'Y') return true;
  }
  return false;
}

// xl/styles.xml: which cell styles show dates.
struct StylesPart : Handler {
  std::map<int, bool> custom_date;  // numFmtId -> shows a date
  std::vector<int> xf_format;       // cellXfs, in order: their numFmtId
  // Other lists in the styles part hold xf elements as well, but a cell's style number counts only
  // those inside cellXfs.
  bool in_cell_xfs = false;
  void Start(std::string_view name, const XML_Char** atts) override {
    if (name == "numFmt") {
      const char *id = Attr(atts, "numFmtId"), *code = Attr(atts, "formatCode");
      if (id && code) custom_date[std::atoi(id)] = FormatShowsDate(code);
    } else if (name == "cellXfs") {
      in_cell_xfs = true;
    } else if (name == "xf" && in_cell_xfs) {
      const char* id = Attr(atts, "numFmtId");
      // An xf without a format still takes a place, or all later style numbers would point one
      // entry off.
      xf_format.push_back(id ? std::atoi(id) : 0);
    }
  }
  void End(std::string_view name) override {
    if (name == "cellXfs") in_cell_xfs = false;
  }
  // A format defined in the workbook goes before the built-in meaning of the same id. A style
  // number out of range is simply not a date.
  bool IsDate(int style) const {
    if (style < 0 || static_cast<std::size_t>(style) >= xf_format.size()) return false;
    const int id = xf_format[static_cast<std::size_t>(style)];
    const auto c = custom_date.find(id);
    return c != custom_date.end() ? c->second : BuiltinDate(id);
  }
};

// Text of <t> elements of rich-text runs, but not of phonetic guides.
struct RichText {
  std::string text;
  bool in_t = false;
  // While this is above zero, t elements are ignored, so a reading aid does not get mixed into the
  // text it annotates.
  int in_phonetic = 0;
  void Start(std::string_view name) {
    if (name == "rPh") ++in_phonetic;
    if (name == "t" && in_phonetic == 0) in_t = true;
  }
  void End(std::string_view name) {
    if (name == "rPh") --in_phonetic;
    if (name == "t") in_t = false;
  }
  void Text(std::string_view s) {
    if (in_t && text.size() < kMaxCellBytes) text.append(s.substr(0, kMaxCellBytes - text.size()));
  }
};

// xl/sharedStrings.xml.
struct SharedStringsPart : Handler {
  std::vector<std::string> strings;
  RichText si;
  bool too_many = false;
  void Start(std::string_view name, const XML_Char**) override {
    // Each si starts with fresh state, and its runs then add up: runs "Iva" and "nov" give one
    // string "Ivanov".
    if (name == "si") si = {};
    si.Start(name);
  }
  void End(std::string_view name) override {
    si.End(name);
    if (name != "si") return;
    // Empty strings are stored too, since cells refer to strings by position. Past the limit
    // nothing more is kept, and ReadXlsx refuses the workbook because of the flag.
    if (strings.size() < kMaxSharedStrings) strings.push_back(std::move(si.text));
    else too_many = true;
  }
  void Text(std::string_view s) override { si.Text(s); }
};

// "A1" -> column 0.
int ColumnOf(const char* ref) {
  // Letters are digits of base 26 running from 1 to 26: "AB12" gives 1, then 1 * 26 + 2 = 28, so
  // column 27. The cap keeps a long run of letters from overflowing. A reference that does not
  // begin with a capital letter gives -1.
  int col = 0;
  bool any = false;
  for (; *ref >= 'A' && *ref <= 'Z'; ++ref) {
    col = std::min(col * 26 + (*ref - 'A' + 1), 1 << 20);
    any = true;
  }
  return any ? col - 1 : -1;
}

// Days since the epoch of 1970 as a civil date (proleptic Gregorian).
void CivilFromDays(long z, long& y, int& m, int& d) {
  // Days are recounted from 1 March of year 0, so that a leap day falls at the end of its year,
  // and split into eras of 400 years or 146097 days. For z = 0: 719468 is era 4 with 135080 days
  // left, year 369 of the era and day 306 of that year, which is 1 January; the last line then
  // moves 1969 on to 1970.
  z += 719468;
  // Division truncates towards zero, so negative values are shifted first to round down.
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y += m <= 2;
}

// A spreadsheet's date serial as d.m.yyyy. The 1900 system counts
// 29.2.1900, which never was, as day 60.
std::string DateOfSerial(double serial, bool date1904) {
  // The fraction is the time of day and is dropped. In the 1900 system 45415.75 becomes day 45415,
  // then 45415 - 25568 - 1 = 19846 days from 1970, so "3.5.2024". The extra 1 after day 60 takes
  // out the day that never was.
  const long day = static_cast<long>(std::floor(serial));
  long y;
  int m, d;
  if (!date1904 && day == 60) return "29.2.1900";
  // Days from 1970-01-01 to the epochs: 1899-12-31 (1900 system, day 1 is
  // 1.1.1900) and 1904-01-01 (day 0).
  const long from1970 = date1904 ? day - 24107 : day - 25568 - (day > 60 ? 1 : 0);
  CivilFromDays(from1970, y, m, d);
  return std::to_string(d) + "." + std::to_string(m) + "." + std::to_string(y);
}

// Whole numbers below 1e15 print without a point or exponent. Others get 15 significant digits,
// which hides binary rounding: 0.30000000000000004 comes out as 0.3.
std::string DecimalText(double v) {
  char b[40];
  if (std::isfinite(v) && std::fabs(v) < 1e15 && v == std::floor(v)) std::snprintf(b, sizeof b, "%.0f", v);
  else std::snprintf(b, sizeof b, "%.15g", v);
  return b;
}

const char* const kColumnName[kColumns] = {"name", "position", "date", "address"};

// The sheet, row by row, into the checker.
struct SheetPart : Handler {
  // The shared strings and styles are held by reference, so both must be filled before the sheet
  // is parsed and outlive this handler.
  SheetPart(RowChecker& r, const std::vector<std::string>& s, const StylesPart& st, bool d1904)
      : rows(r), shared(s), styles(st), date1904(d1904) {}
  RowChecker& rows;
  const std::vector<std::string>& shared;
  const StylesPart& styles;
  bool date1904;

  // Row and cell references are optional in the format: without them a row follows the previous
  // one and a cell the one to its left. That is why row starts at 0 and col returns to -1 at each
  // row.
  long row = 0;
  std::vector<std::string> fields;
  int width = 0;  // columns with something in them
  // The cell being read.
  int col = -1, style = 0;
  std::string type;
  std::string value;
  bool in_v = false, in_is = false;
  RichText inline_text;

  void Start(std::string_view name, const XML_Char** atts) override {
    if (name == "row") {
      const char* r = Attr(atts, "r");
      row = r ? std::atol(r) : row + 1;
      fields.assign(kColumns, "");
      width = 0;
      col = -1;
    } else if (name == "c") {
      const char *r = Attr(atts, "r"), *t = Attr(atts, "t"), *s = Attr(atts, "s");
      col = r ? ColumnOf(r) : col + 1;
      // A cell without a type is a number. Value and inline text are cleared here, so a cell with
      // nothing in it does not inherit its neighbour's content.
      type = t ? t : "n";
      style = s ? std::atoi(s) : 0;
      value.clear();
      inline_text = {};
    } else if (name == "v") {
      in_v = true;
    } else if (name == "is") {
      in_is = true;
    } else if (in_is) {
      inline_text.Start(name);
    }
  }
  void Text(std::string_view s) override {
    if (in_v && value.size() < kMaxCellBytes) value.append(s.substr(0, kMaxCellBytes - value.size()));
    if (in_is) inline_text.Text(s);
  }
  // A cell is judged at its end, when type, style and text are all known. A row with nothing in it
  // is passed over, and one wider than four columns is reported instead of handed on.
  void End(std::string_view name) override {
    if (name == "v") in_v = false;
    else if (name == "is") in_is = false;
    else if (in_is) inline_text.End(name);
    else if (name == "c") Cell();
    else if (name == "row" && width > kColumns) rows.Error(row, "expected 4 fields, found " + std::to_string(width));
    else if (name == "row" && width > 0) rows.Row(row, fields);
  }

  // Brings each cell type to plain text, then files it by column. After an error it returns early:
  // the field stays empty and the width unchanged, while the rest of the row is still read, so one
  // pass can report several problems.
  void Cell() {
    std::string text;
    if (type == "s") {
      const long i = std::atol(value.c_str());
      if (value.empty() || i < 0 || static_cast<std::size_t>(i) >= shared.size()) {
        rows.Error(row, "a cell refers to a shared string the workbook does not have");
        return;
      }
      text = shared[static_cast<std::size_t>(i)];
    } else if (type == "inlineStr") {
      text = inline_text.text;
    } else if (type == "str") {
      text = value;
    } else if (type == "d") {
      // An ISO 8601 date cell: yyyy-mm-dd, perhaps with a time.
      int y = 0, m = 0, d = 0;
      // Only the three leading numbers are read, so "2024-05-03T00:00:00" gives "3.5.2024". Their
      // ranges are not checked here.
      if (std::sscanf(value.c_str(), "%d-%d-%d", &y, &m, &d) != 3) {
        rows.Error(row, std::string(Name()) + ": not a date: " + Shown(value));
        return;
      }
      text = std::to_string(d) + "." + std::to_string(m) + "." + std::to_string(y);
    } else if (type == "e") {
      rows.Error(row, std::string(Name()) + ": the cell holds the formula error " + Shown(value));
      return;
    } else if (value.empty()) {
      return;  // a cell with a style and nothing in it
    } else if (type == "b") {
      text = value == "1" ? "TRUE" : "FALSE";
      rows.Warning(row, std::string("warning: the ") + Name() + " is a truth value in the workbook, taken as " + text);
    } else {
      char* end = nullptr;
      const double v = std::strtod(value.c_str(), &end);
      // The whole value must be used up: "12abc" stops at the a and is refused rather than taken
      // as 12.
      if (end == value.c_str() || *end != '\0') {
        rows.Error(row, std::string(Name()) + ": not a number: " + Shown(value));
        return;
      }
      // Serials become dates only in the date column and only under a date style. The same 45415
      // in a plain style, or in another column, is kept as "45415" with a warning.
      if (col == 2 && styles.IsDate(style)) {
        text = DateOfSerial(v, date1904);
      } else {
        text = DecimalText(v);
        rows.Warning(row, std::string("warning: the ") + Name() + " is a number in the workbook, taken as " + text);
      }
    }
    // Empty text does not count towards the width, so blank cells far to the right do not make a
    // row too wide.
    if (text.empty()) return;
    if (col < 0) {
      rows.Error(row, "a cell without a column");
      return;
    }
    if (col < kColumns) fields[static_cast<std::size_t>(col)] = std::move(text);
    // The width is the rightmost filled column, not the number of filled cells: a lone text in
    // column F makes it 6.
    width = std::max(width, col + 1);  // beyond the fourth column: only counted
  }
  const char* Name() const { return col >= 0 && col < kColumns ? kColumnName[col] : "cell"; }
};

}  // namespace

// Tests the signature of a zip's first entry, so any zip with an entry first passes; whether it
// holds a workbook shows only in ReadXlsx. Input shorter than four bytes compares unequal.
bool LooksLikeXlsx(std::string_view bytes) { return bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4); }

bool ExportXlsx(const CardList& list, std::string& bytes, std::string& why) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string path = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/staffcards-XXXXXX.xlsx";
  // The 5 is the length of ".xlsx", which stays after the replaced X's. The call writes the chosen
  // name into path and creates the file, so the descriptor can be closed and the library given the
  // name.
  const int fd = ::mkstemps(path.data(), 5);
  if (fd < 0) {
    why = std::string("cannot make a temporary file: ") + std::strerror(errno);
    return false;
  }
  ::close(fd);
  // Declared before the workbook and so destroyed after it: on an early return the workbook is
  // closed first, and only then is its file removed.
  struct Remove {
    const std::string& p;
    ~Remove() { ::unlink(p.c_str()); }
  } remove{path};

  std::unique_ptr<lxw_workbook, WorkbookCloser> wb(workbook_new(path.c_str()));
  lxw_worksheet* ws = wb ? workbook_add_worksheet(wb.get(), nullptr) : nullptr;
  if (!ws) {
    why = "cannot start the workbook";
    return false;
  }
  lxw_format* text = workbook_add_format(wb.get());
  format_set_num_format(text, "@");  // text, whatever is typed into it later
  lxw_format* header = workbook_add_format(wb.get());
  format_set_num_format(header, "@");
  format_set_bold(header);

  std::size_t widest[kColumns] = {};
  for (int c = 0; c < kColumns; ++c) {
    worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), kHeader[static_cast<std::size_t>(c)], header);
    widest[c] = Characters(kHeader[static_cast<std::size_t>(c)]);
  }
  // Row 0 is the header. After the loop r is one past the last card, so the filter ends at r - 1;
  // with an empty list that is the header row alone.
  lxw_row_t r = 1;
  for (const persone* p = list.beg.get(); p; p = p->next.get(), ++r) {
    char date[24];
    FormatDate(date, p->dd, p->mm, p->yy);
    const std::string cells[kColumns] = {Utf8Of(p->name, sizeof p->name), Utf8Of(p->dolgn, sizeof p->dolgn), date,
                                         Utf8Of(p->adres, sizeof p->adres)};
    for (int c = 0; c < kColumns; ++c) {
      const std::string& v = cells[c];
      if (!v.empty()) worksheet_write_string(ws, r, static_cast<lxw_col_t>(c), v.c_str(), text);
      widest[c] = std::max(widest[c], Characters(v));
    }
  }
  // The text format is set on whole columns as well, which covers the empty cells skipped above
  // and the rows below the list. The 2 leaves some room beside the longest value.
  for (int c = 0; c < kColumns; ++c)
    worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), static_cast<double>(widest[c]) + 2,
                         text);
  worksheet_freeze_panes(ws, 1, 0);
  worksheet_autofilter(ws, 0, 0, r - 1, kColumns - 1);
  // Closing is what writes the file, and it frees the workbook even when it fails, so ownership is
  // released first to avoid a second close.
  const lxw_error err = workbook_close(wb.release());
  if (err != LXW_NO_ERROR) {
    why = std::string("cannot write the workbook: ") + lxw_strerror(err);
    return false;
  }
  const int back = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool read = back >= 0 && ReadAll(back, bytes);
  if (back >= 0) ::close(back);
  if (!read) {
    why = std::string("cannot read the workbook back: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool ReadXlsx(std::string_view bytes, RowChecker& rows, std::string& why) {
  Archive zip;
  if (!zip.Open(bytes, why)) return false;
  WorkbookPart workbook;
  RelsPart rels;
  if (!zip.Parse("xl/workbook.xml", workbook, why) || !zip.Parse("xl/_rels/workbook.xml.rels", rels, why)) return false;
  // The sheet's path comes from the relationships rather than a fixed name, as the first sheet
  // need not be sheet1.xml.
  const auto target = rels.target.find(workbook.first_sheet_rel);
  if (target == rels.target.end()) {
    why = "the workbook has no sheet";
    return false;
  }
  // A target with a leading slash counts from the archive's root, where names have no slash;
  // others are relative to xl/. Both "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" give
  // "xl/worksheets/sheet1.xml".
  const std::string sheet =
      target->second.front() == '/' ? target->second.substr(1) : "xl/" + target->second;
  StylesPart styles;
  // Styles and shared strings are optional parts: without them no cell is a date, and a reference
  // to a shared string is reported as a row error. A part that is there but cannot be parsed ends
  // the reading.
  if (zip.Has("xl/styles.xml") && !zip.Parse("xl/styles.xml", styles, why)) return false;
  SharedStringsPart shared;
  if (zip.Has("xl/sharedStrings.xml") && !zip.Parse("xl/sharedStrings.xml", shared, why)) return false;
  if (shared.too_many) {
    why = "the workbook has more shared strings than a card list could use";
    return false;
  }
  SheetPart part(rows, shared.strings, styles, workbook.date1904);
  // Rows reach the checker while the sheet is still being parsed, so a false result can come after
  // some rows were already handed over.
  return zip.Parse(sheet, part, why);
}
