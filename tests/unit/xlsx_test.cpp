// Workbooks both ways: what the export writes (read back as XML, not by the
// importer), what other programs write, and the round trip.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/cardformat.hpp"
#include "core/cp866.hpp"
#include "formats/xlsx.hpp"
#include "harness.hpp"

// Declared outside the unnamed namespace, beside the type, so that GoogleTest finds it by
// argument-dependent lookup and prints problems readably when a comparison fails.
void PrintTo(const RowProblem& p, std::ostream* os);

namespace {

// Reads a workbook back: its problems and the card file it makes.
struct Read {
  // Whether the workbook as a whole could be read. Wrong rows leave it true and show up in
  // problems; only when it is false does why have to give a reason.
  bool ok;
  std::string why;
  std::vector<RowProblem> problems;
  std::string cards;
};
// The reader hands its rows to a RowChecker, which reports each problem through the callback. The
// rows move into the list only if none was refused; warnings do not prevent that. After a refusal
// the list stays empty, so cards is empty too, and a test can tell from it that nothing was taken
// over.
Read ReadBack(const std::string& bytes) {
  Read r;
  RowChecker rows([&](const RowProblem& p) { r.problems.push_back(p); });
  r.ok = ReadXlsx(bytes, rows, r.why);
  CardList l;
  if (!rows.failed()) rows.MoveTo(l);
  r.cards = EncodeCards(l);
  return r;
}

// One part of a zip archive in memory.
std::string Part(const std::string& zip_bytes, const char* name) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(zip_bytes.data(), zip_bytes.size(), 0, &err);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
  std::string out;
  // An archive that did not open and a part that is not there both leave f null, and the result is
  // an empty string.
  if (zip_file_t* f = z ? zip_fopen(z, name, 0) : nullptr) {
    char buf[4096];
    // zip_fread returns 0 at the end and -1 on an error; either ends the loop, with what was read
    // so far kept.
    for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    zip_fclose(f);
  }
  // The archive was only read, so it is discarded rather than closed; this also releases the
  // source it was opened from.
  if (z) zip_discard(z);
  zip_error_fini(&err);
  return out;
}

// A workbook from its parts, as a program other than ours might write it.
std::string Workbook(const std::map<std::string, std::string>& parts) {
  // mkstemp replaces the X's in place, so path must be a writable array, and it creates the file
  // at once, which keeps the name ours.
  char path[] = "/tmp/staffcards-xlsx-XXXXXX";
  const int fd = ::mkstemp(path);
  ::close(fd);
  int err = 0;
  // ZIP_TRUNCATE drops whatever the file holds, so the archive starts empty. The parts go in by
  // the order of their names, since a std::map sorts them, not by the order in which a test lists
  // them.
  zip_t* z = zip_open(path, ZIP_TRUNCATE, &err);
  for (const auto& [name, text] : parts)
    zip_file_add(z, name.c_str(), zip_source_buffer(z, text.data(), text.size(), 0), ZIP_FL_OVERWRITE);
  // The buffers were added without being copied or owned (the 0 in zip_source_buffer) and are read
  // here, so parts has to live until this call returns.
  zip_close(z);
  std::string bytes = ReadFile(path);
  ::unlink(path);
  return bytes;
}

// The default namespace makes unprefixed elements SpreadsheetML, and r: is needed for the r:id
// that ties a sheet to its relationship. The strict OOXML case further down replaces both
// addresses in the finished text.
const std::string kNs = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// The smallest workbook most tests need: one sheet holding rows_xml, found through relationship
// rId7. A cell's s attribute counts the entries of cellXfs from 0: 0 is a plain number, 1 the
// built-in date format 14, 2 the custom date format dd/mm/yy. The entry in cellStyleXfs is not
// part of that count; if it were, s="1" would mean the plain format and dates would come in as
// numbers.
std::map<std::string, std::string> Parts(const std::string& rows_xml, bool date1904 = false,
                                         const std::string& shared = "") {
  std::map<std::string, std::string> p = {
      {"xl/workbook.xml", "<workbook " + kNs + "><workbookPr" + (date1904 ? " date1904=\"1\"" : "") +
                              "/><sheets><sheet name=\"Кадры\" sheetId=\"1\" r:id=\"rId7\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
       "Target=\"worksheets/list.xml\"/></Relationships>"},
      {"xl/styles.xml", "<styleSheet " + kNs + "><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yy\"/>"
                        "<numFmt numFmtId=\"165\" formatCode=\"&quot;day&quot;0\"/></numFmts>"
                        "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
                        "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
                        "<xf numFmtId=\"165\"/></cellXfs></styleSheet>"},
      {"xl/worksheets/list.xml", "<worksheet " + kNs + "><sheetData>" + rows_xml + "</sheetData></worksheet>"},
  };
  // Neither this part nor the styles are listed in the relationships above, so the reader has to
  // look for them at their usual places under xl/.
  if (!shared.empty()) p["xl/sharedStrings.xml"] = "<sst " + kNs + ">" + shared + "</sst>";
  return p;
}

// Takes the card file's own bytes, CP866 with CRLF, through the list and into a workbook. A failed
// export is recorded with its reason, but the function still returns, so the caller's checks run
// as well.
std::string ExportOf(const std::string& card_file) {
  CardList l;
  CardReader r(card_file.data(), card_file.size());
  LoadCards(r, l);
  std::string bytes, why;
  EXPECT_TRUE(ExportXlsx(l, bytes, why)) << why;
  return bytes;
}

}  // namespace

TEST(Xlsx, ExportThenImportGivesBackTheCardFileByteForByte) {
  const std::string staff = ReadFile(std::string(FIXTURES_DIR) + "/staff60.txt");
  Read back = ReadBack(ExportOf(staff));
  EXPECT_TRUE(back.ok) << back.why;
  EXPECT_TRUE(back.problems.empty());
  // Comparing the encoded bytes rather than the fields also catches a date that was rewritten on
  // the way, such as 6.1.1 coming back with a longer year.
  EXPECT_EQ(back.cards, staff);

  // Every byte a field can hold, blanks at either end, empty fields, the
  // limits of the date.
  CardList l;
  // The blanks at both ends have to survive the XML, and the day and year are the ends of a 16-bit
  // integer: a date is three numbers here and need not exist in the calendar.
  AddRecord(l, "  впереди", "", -32768, 0, 32767, "сзади  ");
  AddRecord(l, "", "", 0, 0, 0, "");
  AddEveryByte(l);
  const std::string awkward = EncodeCards(l);
  back = ReadBack(ExportOf(awkward));
  EXPECT_TRUE(back.problems.empty());
  EXPECT_EQ(back.cards, awkward);
}

TEST(Xlsx, TheExportIsTextUnderABoldFrozenFilteredHeader) {
  const std::string staff = ReadFile(std::string(FIXTURES_DIR) + "/staff60.txt");
  const std::string bytes = ExportOf(staff);
  // Stops the test here, because the searches below mean nothing in a file that is no workbook.
  ASSERT_TRUE(LooksLikeXlsx(bytes));
  const std::string sheet = Part(bytes, "xl/worksheets/sheet1.xml");
  // One header row and 60 employees make 61 rows, and the four fields are columns A to D.
  EXPECT_NE(sheet.find("<autoFilter ref=\"A1:D61\"/>"), std::string::npos) << sheet.substr(0, 600);
  EXPECT_NE(sheet.find("ySplit=\"1\""), std::string::npos);
  EXPECT_NE(sheet.find("state=\"frozen\""), std::string::npos);
  // 61 rows of 4 cells, every one a string in a style whose number format
  // is text ("@"): no cell is a number, and nothing typed later becomes one.
  const std::string styles = Part(bytes, "xl/styles.xml");
  EXPECT_NE(styles.find("<b/>"), std::string::npos);
  std::set<std::string> text_formats;  // numFmtIds of "@"
  // Stepping at by one after a match keeps the next search from finding the same tag again.
  for (std::size_t at = 0; (at = styles.find("<numFmt ", at)) != std::string::npos; ++at) {
    const std::string tag = styles.substr(at, styles.find('>', at) - at);
    if (tag.find("formatCode=\"@\"") != std::string::npos)
      text_formats.insert(tag.substr(tag.find("numFmtId=\"") + 10, tag.find('"', tag.find("numFmtId=\"") + 10) -
                                                                         tag.find("numFmtId=\"") - 10));
  }
  text_formats.insert("49");  // the built-in text format
  // A cell's s attribute is an index into this vector, which gives the number format's id; that id
  // is then looked up in text_formats.
  std::vector<std::string> xf_format;  // cellXfs in order
  const std::size_t xfs = styles.find("<cellXfs");
  // The search starts at cellXfs and stops at its end tag, because other lists in the styles hold
  // xf elements too and would shift the indices.
  for (std::size_t at = styles.find("<xf ", xfs); at != std::string::npos && at < styles.find("</cellXfs>");
       at = styles.find("<xf ", at + 1)) {
    const std::size_t id = styles.find("numFmtId=\"", at) + 10;
    xf_format.push_back(styles.substr(id, styles.find('"', id) - id));
  }
  std::size_t cells = 0, strings = 0, text_styled = 0;
  // The blank after "<c" keeps the col elements out of the count.
  for (std::size_t at = 0; (at = sheet.find("<c ", at)) != std::string::npos; ++at, ++cells) {
    const std::string tag = sheet.substr(at, sheet.find('>', at) - at);
    strings += tag.find("t=\"inlineStr\"") != std::string::npos || tag.find("t=\"s\"") != std::string::npos;
    const std::size_t s_at = tag.find(" s=\"");
    // A cell without a style has the default one, which is not text. It is left out of
    // text_styled, so the comparison with cells below fails.
    if (s_at == std::string::npos) continue;
    // Skips the four characters before the number; stoul stops at the closing quote.
    const std::size_t xf = std::stoul(tag.substr(s_at + 4));
    text_styled += xf < xf_format.size() && text_formats.count(xf_format[xf]) > 0;
  }
  // 244 cells: the header's as well, and empty fields must have a cell of their own.
  EXPECT_EQ(cells, 61u * 4);
  EXPECT_EQ(strings, cells);
  EXPECT_EQ(text_styled, cells);
  EXPECT_NE(sheet.find("<t>Дата поступления</t>"), std::string::npos);
  EXPECT_NE(sheet.find("<t>6.1.1</t>"), std::string::npos);  // the date as the card file holds it
  // The columns' own style is text too, for what is typed into them later.
  for (std::size_t at = 0; (at = sheet.find("<col ", at)) != std::string::npos; ++at) {
    const std::string tag = sheet.substr(at, sheet.find('>', at) - at);
    const std::size_t s_at = tag.find(" style=\"");
    // Must stop the test: with npos the offset added below would point at an unrelated place in
    // the tag.
    ASSERT_NE(s_at, std::string::npos) << tag;
    EXPECT_EQ(text_formats.count(xf_format.at(std::stoul(tag.substr(s_at + 8)))), 1u) << tag;
  }
  // Columns as wide as their widest value and a little more.
  EXPECT_NE(sheet.find("<col min=\"1\" max=\"1\" width=\"3"), std::string::npos) << sheet.substr(0, 800);
}

// A workbook as a spreadsheet leaves it after the user typed into it: dates
// made dates, numbers, truth values, shared and inline strings.
TEST(Xlsx, OtherWorkbooksImportWithDatesInFullAndNumbersAsText) {
  // The second string is made of formatted runs, which have to be joined to "инженер". The
  // phonetic text in rPh is a reading aid and must not become part of it.
  const std::string shared =
      "<si><t>Иванов И.И.</t></si>"
      "<si><r><t>инж</t></r><r><t>енер</t></r><rPh><t>ignored</t></rPh></si>"
      "<si><t>Москва</t></si>";
  const std::string rows =
      // The header, as shared strings would hold it, inline here.
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>ФИО</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>Должность</t></is></c>"
      "<c r=\"C1\" t=\"inlineStr\"><is><t>Дата поступления</t></is></c><c r=\"D1\" t=\"inlineStr\"><is><t>Адрес</t></is></c></row>"
      // 45407 in the 1900 system is 29.4.2024; style 1 is built-in date 14.
      "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c><c r=\"B2\" t=\"s\"><v>1</v></c><c r=\"C2\" s=\"1\"><v>45411</v></c>"
      "<c r=\"D2\" t=\"s\"><v>2</v></c></row>"
      // A number in the name column, a custom date format, an empty position.
      "<row r=\"4\"><c r=\"A4\"><v>1234</v></c><c r=\"C4\" s=\"2\"><v>1.5</v></c><c r=\"D4\" t=\"b\"><v>1</v></c></row>"
      // A formula's text and a date written as text.
      "<row r=\"5\"><c r=\"A5\" t=\"str\"><f>A1</f><v>Петров</v></c><c r=\"B5\" t=\"inlineStr\"><is><t>техник</t></is></c>"
      "<c r=\"C5\" t=\"inlineStr\"><is><t>5.3.98</t></is></c></row>"
      // LibreOffice's formula of an empty text: its value is the empty <v>.
      "<row r=\"6\"><c r=\"A6\" t=\"inlineStr\"><is><t>Сидоров</t></is></c>"
      "<c r=\"B6\" t=\"str\"><f>IF(1;\"\";\"x\")</f><v></v></c>"
      "<c r=\"C6\" t=\"inlineStr\"><is><t>1.2.3</t></is></c></row>";
  // Row 3 is absent and row 4 has no B cell. The first must not shift the row numbers in the
  // problems, the second must not shift the fields that follow it.
  const Read r = ReadBack(Workbook(Parts(rows, false, shared)));
  EXPECT_TRUE(r.ok) << r.why;
  // A number in a date format is expected in the date column and brings no warning. In row 4 the
  // 1.5 loses its time of day and becomes day 1 of the calendar, which is early enough for the
  // warning about the two ways of counting.
  EXPECT_EQ(r.problems, (std::vector<RowProblem>{
                            {4, "warning: the name is a number in the workbook, taken as 1234", true},
                            {4, "warning: the date 1.1.1900 is before 1.3.1900, where spreadsheets count a day apart; "
                                "check it", true},
                            {4, "warning: the address is a truth value in the workbook, taken as TRUE", true},
                        }));
  // The header row makes no card. A cell that is absent and a formula whose value is empty both
  // give an empty line, and 5.3.98, typed as text, keeps its short year.
  EXPECT_EQ(r.cards, cp866::FromUtf8("Иванов И.И.\r\nинженер\r\n29.4.2024\r\nМосква\r\n"
                                     "1234\r\n\r\n1.1.1900\r\nTRUE\r\n"
                                     "Петров\r\nтехник\r\n5.3.98\r\n\r\n"
                                     "Сидоров\r\n\r\n1.2.3\r\n\r\n"));
}

TEST(Xlsx, DatesInEitherDateSystem) {
  // In the 1900 system serial 60 is 29.2.1900, a day that never was; counting it puts 1.3.1900 at
  // 61. The 1904 system starts at 0 and runs 1462 days behind: 45411 - 1462 = 43949, and both mean
  // 29.4.2024. The .75 is a time of day, 18:00, and is dropped.
  const struct {
    bool date1904;
    const char* serial;
    const char* date;
  } cases[] = {{false, "1", "1.1.1900"},     {false, "59", "28.2.1900"},  {false, "60", "29.2.1900"},
               {false, "61", "1.3.1900"},    {false, "36526", "1.1.2000"}, {false, "45411.75", "29.4.2024"},
               {true, "0", "1.1.1904"},      {true, "34519", "5.7.1998"},  {true, "43949", "29.4.2024"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    // Style 1 makes the number a date. B1 and D1 are left out, hence the two empty lines in the
    // expected card.
    const std::string row = std::string("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c>") +
                            "<c r=\"C1\" s=\"1\"><v>" + c.serial + "</v></c></row>";
    const Read r = ReadBack(Workbook(Parts(row, c.date1904)));
    // Before 1.3.1900 LibreOffice's serials are a day off the 1900 system's.
    const bool early = !c.date1904 && std::atof(c.serial) < 61;
    // Of the 1900 cases 1, 59 and 60 bring the warning and 61 is the first without it. Serial 0 in
    // the 1904 system is in 1904 and brings none.
    EXPECT_EQ(r.problems.size(), early ? 1u : 0u);
    EXPECT_EQ(r.cards, std::string("a\r\n\r\n") + c.date + "\r\n\r\n");
  }
}

TEST(Xlsx, WrongRowsAndWrongWorkbooksAreSaid) {
  // Four wrong rows with gaps between their numbers, so that a problem has to name the sheet's row
  // and not a running count. Thirty letters are one more than a name may have, and F9 is the sixth
  // column although D9 and E9 are missing.
  const std::string rows =
      "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>" + std::string(30, 'N') + "</t></is></c>"
      "<c r=\"C3\"><v>2024</v></c></row>"
      "<row r=\"7\"><c r=\"A7\" t=\"e\"><v>#DIV/0!</v></c><c r=\"C7\" t=\"inlineStr\"><is><t>1.1.1</t></is></c></row>"
      "<row r=\"9\"><c r=\"A9\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"C9\" t=\"inlineStr\"><is><t>1.1.1</t></is></c>"
      "<c r=\"F9\" t=\"inlineStr\"><is><t>x</t></is></c></row>"
      "<row r=\"10\"><c r=\"A10\" t=\"s\"><v>5</v></c></row>";
  const Read r = ReadBack(Workbook(Parts(rows)));
  // Rows with errors do not make the workbook unreadable; they are reported one by one and reading
  // goes on to the last.
  EXPECT_TRUE(r.ok);
  // Entries ending in true are warnings, the others refuse the row. Row 3 has both kinds: its date
  // is first taken as the text 2024 with a warning, then fails as a date, and the name is reported
  // besides. Row 10 has no date either, yet only the cell that could not be read is reported.
  EXPECT_EQ(r.problems, (std::vector<RowProblem>{
                            {3, "warning: the date is a number in the workbook, taken as 2024", true},
                            {3, "name is longer than 29 characters: \"" + std::string(30, 'N') + "\""},
                            {3, "date is not d.m.y: \"2024\""},
                            {7, "name: the cell holds the formula error \"#DIV/0!\""},
                            {9, "expected 4 fields, found 6"},
                            {10, "name: a cell names shared string 5, which the workbook does not have"},
                        }));
  // No archive at all, an archive without the workbook part, and a workbook part whose elements
  // are left open.
  for (const std::string& bad : {std::string("not a zip at all"), Workbook({{"xl/other.xml", "<a/>"}}),
                                 Workbook({{"xl/workbook.xml", "<workbook><sheets>"}})}) {
    const Read w = ReadBack(bad);
    EXPECT_FALSE(w.ok);
    EXPECT_FALSE(w.why.empty());
  }
}

// A workbook made by libxlsxwriter as another program uses it: real date
// cells and numbers.
TEST(Xlsx, AWorkbookWithRealDateCellsFromAnotherWriter) {
  char path[] = "/tmp/staffcards-xlsx-XXXXXX";
  ::close(::mkstemp(path));
  // workbook_new takes only a path, so it writes over the empty file that mkstemp made.
  lxw_workbook* wb = workbook_new(path);
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  lxw_format* date = workbook_add_format(wb);
  // The date format is what marks the cell: the file stores a date as a plain serial number, and
  // only the style tells it from the 12.5 beside it.
  format_set_num_format(date, "dd.mm.yyyy");
  worksheet_write_string(ws, 0, 0, "Сидоров", nullptr);
  worksheet_write_string(ws, 0, 1, "бухгалтер", nullptr);
  // The fields run year, month, day, so this is 5 March 1998.
  lxw_datetime when = {1998, 3, 5, 0, 0, 0};
  worksheet_write_datetime(ws, 0, 2, &when, date);
  worksheet_write_number(ws, 0, 3, 12.5, nullptr);
  // Closing is what writes the file, so without success here there is nothing to read back.
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  const Read r = ReadBack(ReadFile(path));
  ::unlink(path);
  EXPECT_TRUE(r.ok) << r.why;
  // Row 1 holds no column titles and is therefore taken as an employee, not skipped as a header.
  EXPECT_EQ(r.problems, (std::vector<RowProblem>{{1, "warning: the address is a number in the workbook, taken as 12.5", true}}));
  EXPECT_EQ(r.cards, cp866::FromUtf8("Сидоров\r\nбухгалтер\r\n5.3.1998\r\n12.5\r\n"));
}

// Workbooks made to break the reader: each is refused with the cell or the
// part named, and nothing is taken for what it is not.
TEST(Xlsx, HostileWorkbooksAreRefusedWithTheReason) {
  // A valid name in A1, so that the cell a case adds is what the row is refused for.
  const std::string a = "<c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c>";
  const auto row = [&](const std::string& cells) { return "<row r=\"1\">" + a + cells + "</row>"; };
  // Style 1 is the date format, so the text has to be turned into a serial number and then into a
  // day.
  const auto date = [&](const char* v) { return row(std::string("<c r=\"C1\" s=\"1\"><v>") + v + "</v></c>"); };
  const auto shared = [&](const char* v) { return "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>" + std::string(v) + "</v></c></row>"; };
  // A hundred start tags without end tags: the depth has to be noticed while reading, before the
  // missing end tags are.
  std::string nested;
  for (int i = 0; i < 100; ++i) nested += "<x>";
  // The shared-string cases have one string, number 0. A loose conversion would turn "abc" or an
  // empty value into 0, which exists, and 1.9 into 1; the reader must insist on a whole number
  // written in digits.
  const struct {
    const char* what;
    std::string rows;
    const char* says;  // in a problem of the rows
  } cases[] = {
      {"a cell before the first row", a + row(""), "a cell outside any row"},
      {"a date cell of nan", date("nan"), "date: not a number: \"nan\""},
      {"a date cell of inf", date("inf"), "date: not a number: \"inf\""},
      {"a date cell of 1e300", date("1e300"), "date: not a date a spreadsheet can show: \"1e300\""},
      {"a date cell before 1900", date("-1"), "date: not a date a spreadsheet can show: \"-1\""},
      {"a formula without a value", "<row r=\"1\"><c r=\"A1\"><f>B1&amp;\"x\"</f></c></row>",
       "name: a formula without a stored value"},
      {"a shared string by a word", shared("abc"), "name: a cell names a shared string by \"abc\", not by its number"},
      {"a shared string by a fraction", shared("1.9"), "not by its number"},
      {"a shared string by a negative", shared("-1"), "not by its number"},
      {"a shared string by nothing", shared(""), "not by its number"},
      {"a shared string past the last", shared("1"), "name: a cell names shared string 1, which the workbook does not have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = ReadBack(Workbook(Parts(c.rows, false, "<si><t>x</t></si>")));
    // The fault is in a row, so the workbook still counts as read, but the row must not reach the
    // list.
    EXPECT_TRUE(r.ok) << r.why;
    EXPECT_TRUE(std::any_of(r.problems.begin(), r.problems.end(),
                            [&](const RowProblem& p) { return p.reason.find(c.says) != std::string::npos; }))
        << testing::PrintToString(r.problems);
    EXPECT_EQ(r.cards, "");
  }

  // Parts that are not what a workbook holds: the whole workbook refused.
  auto parts = Parts(row(""));
  // Each faulty workbook is a copy of a good one with a single part changed, so the reason given
  // can only come from that part.
  auto no_target = parts;
  no_target["xl/_rels/workbook.xml.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId7\" Type=\"t/worksheet\" Target=\"\"/></Relationships>";
  auto deep = parts;
  deep["xl/worksheets/list.xml"] = "<worksheet " + kNs + "><sheetData>" + nested + "</sheetData></worksheet>";
  // Two cases below begin with these bytes and expect different reasons. What follows decides:
  // nothing but zeros is reported as an .xls file, while the two names in UTF-16 mean a workbook
  // saved with a password.
  const std::string kCompound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  // Writes each ASCII character followed by a zero byte, which is UTF-16 with the low byte first.
  const auto Utf16 = [](std::string_view ascii) {
    std::string out;
    for (const char c : ascii) out += c, out += '\0';
    return out;
  };
  // A genuine export to be cut in half. A zip archive keeps its directory at the end, so the first
  // half begins correctly but can no longer be opened.
  std::string exported;
  {
    CardList l;
    FillList(l, 50);
    std::string ignored;
    ASSERT_TRUE(ExportXlsx(l, exported, ignored));
  }
  auto doctype = parts;
  doctype["xl/worksheets/list.xml"] = "<!DOCTYPE w [<!ENTITY e \"a\">]><worksheet " + kNs + "/>";
  // 64 elements open at once are the most: worksheet, sheetData and 62 (or 63) more.
  const auto nest = [&](int n) {
    auto p = parts;
    std::string open, close;
    for (int i = 0; i < n; ++i) open += "<x>", close += "</x>";
    p["xl/worksheets/list.xml"] = "<worksheet " + kNs + "><sheetData>" + open + close + "</sheetData></worksheet>";
    return p;
  };
  EXPECT_TRUE(ReadBack(Workbook(nest(62))).ok) << ReadBack(Workbook(nest(62))).why;
  // A part written with a password: named as such.
  std::string encrypted;
  {
    char path[] = "/tmp/staffcards-xlsx-XXXXXX";
    ::close(::mkstemp(path));
    int err = 0;
    zip_t* z = zip_open(path, ZIP_TRUNCATE, &err);
    for (const auto& [name, text] : parts) {
      // The index that zip_file_add returns is needed to set the encryption. As in Workbook, the
      // text is read only at zip_close.
      const zip_int64_t at = zip_file_add(z, name.c_str(), zip_source_buffer(z, text.data(), text.size(), 0), 0);
      // Only the sheet is encrypted. The workbook part stays readable, so the reader gets as far
      // as the sheet and can name it in the reason.
      if (name == "xl/worksheets/list.xml") zip_file_set_encryption(z, static_cast<zip_uint64_t>(at), ZIP_EM_AES_256, "secret");
    }
    zip_close(z);
    encrypted = ReadFile(path);
    ::unlink(path);
  }
  // The last two differ in their first bytes: plain text does not begin like an archive and is
  // told so, while the other does begin like one and is called damaged.
  const struct {
    const char* what;
    std::string bytes;
    const char* says;
  } books[] = {{"an empty sheet target", Workbook(no_target), "the workbook has no sheet"},
               {"elements nested 100 deep", Workbook(deep), "xl/worksheets/list.xml: elements nested deeper"},
               {"a document type", Workbook(doctype), "xl/worksheets/list.xml: a document type declaration"},
               {"an empty file", "", "the file is empty"},
               {"elements nested 65 deep", Workbook(nest(63)), "xl/worksheets/list.xml: elements nested deeper"},
               {"a part with a password", encrypted, "the workbook is encrypted (xl/worksheets/list.xml)"},
               {"an .xls file", kCompound + std::string(504, '\0'),
                "an .xls workbook (Excel 97-2003), not .xlsx: save it as .xlsx or CSV"},
               {"a workbook saved with a password", kCompound + std::string(1000, '\0') + Utf16("EncryptionInfo") +
                                                        std::string(50, '\0') + Utf16("EncryptedPackage"),
                "the workbook is encrypted: save it without a password"},
               {"an OpenDocument spreadsheet",
                Workbook({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", "<x/>"}}),
                "an OpenDocument file (.ods), not .xlsx: save it as .xlsx or CSV"},
               {"a workbook cut in half", exported.substr(0, exported.size() / 2),
                "the workbook is damaged: its archive is cut short or broken"},
               {"text", "Иванов,инженер,1.2.2003,Москва\r\n", "not an XLSX workbook: it does not begin as one"},
               {"no zip", "PK\x03\x04 and then nothing", "the workbook is damaged"}};
  for (const auto& b : books) {
    SCOPED_TRACE(b.what);
    const Read r = ReadBack(b.bytes);
    EXPECT_FALSE(r.ok);
    // Looks for a part of the reason only, since it may say more than the case lists.
    EXPECT_NE(r.why.find(b.says), std::string::npos) << r.why;
  }
}

// The reading stops at the first row past what a list can hold.
TEST(Xlsx, MoreRowsThanAListHoldsAreSaidOnce) {
  // Gives the valid rows first to last, both included, so that the number of rows is the only
  // thing that can be wrong.
  const auto rows = [](int first, int last) {
    std::string out;
    for (int i = first; i <= last; ++i) {
      const std::string n = std::to_string(i);
      out += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>a</t></is></c>"
             "<c r=\"C" + n + "\" t=\"inlineStr\"><is><t>1.1.1</t></is></c></row>";
    }
    return out;
  };
  // Ten rows too many, yet one problem is expected, at row 32768: reading has to stop there
  // instead of reporting the other nine.
  const Read r = ReadBack(Workbook(Parts(rows(1, kMaxRecords + 10))));
  EXPECT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.problems, (std::vector<RowProblem>{{kMaxRecords + 1, "more than 32767 rows"}}));
  // Under a header row, the 32768th employee is the one too many.
  const std::string header = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>ФИО</t></is></c>"
                             "<c r=\"B1\" t=\"inlineStr\"><is><t>Должность</t></is></c>"
                             "<c r=\"C1\" t=\"inlineStr\"><is><t>Дата поступления</t></is></c>"
                             "<c r=\"D1\" t=\"inlineStr\"><is><t>Адрес</t></is></c></row>";
  // Rows 2 to 32769 are 32768 employees. The header does not count towards the limit, so the
  // problem moves down one row, to 32769.
  const Read h = ReadBack(Workbook(Parts(header + rows(2, kMaxRecords + 2))));
  EXPECT_TRUE(h.ok) << h.why;
  EXPECT_EQ(h.problems, (std::vector<RowProblem>{{kMaxRecords + 2, "more than 32767 rows"}}));
  // The row too many is an error and not a warning, so the 32767 before it are not imported
  // either.
  EXPECT_EQ(h.cards, "");
}

// Parts found by the package's relationships, wherever they are.
TEST(Xlsx, PartsAreFoundThroughTheRelationships) {
  const std::string rels_ns = "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"";
  const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  // Nothing is at its usual place. The package's relationships lead to book/main.xml, whose own
  // lie in the _rels folder beside it. From there ../data/one.xml is resolved against book/, and
  // /strings/all.xml, with its leading slash, against the root of the archive. The strings are
  // stored in the opposite order to the cells, so A1 gets number 1 and C1 number 0.
  const std::map<std::string, std::string> parts = {
      {"_rels/.rels", "<Relationships " + rels_ns + "><Relationship Id=\"r1\" Type=\"" + type +
                          "officeDocument\" Target=\"book/main.xml\"/></Relationships>"},
      {"book/main.xml", "<workbook " + kNs + "><sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"s\"/></sheets></workbook>"},
      {"book/_rels/main.xml.rels",
       "<Relationships " + rels_ns + "><Relationship Id=\"s\" Type=\"" + type + "worksheet\" Target=\"../data/one.xml\"/>"
       "<Relationship Id=\"t\" Type=\"" + type + "sharedStrings\" Target=\"/strings/all.xml\"/></Relationships>"},
      {"data/one.xml", "<worksheet " + kNs + "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c>"
                       "<c r=\"C1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>"},
      {"strings/all.xml", "<sst " + kNs + "><si><t>2.3.2004</t></si><si><t>Орлов</t></si></sst>"},
  };
  const Read r = ReadBack(Workbook(parts));
  EXPECT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.cards, cp866::FromUtf8("Орлов\r\n\r\n2.3.2004\r\n\r\n"));
}

// What other writers do: the date system written "true", a date format in
// capitals, ISO date cells, a second sheet (the first is read).
TEST(Xlsx, OtherWritersDatesAndSheets) {
  const std::string a = "<c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c>";
  // Serial 0 is a date only in the 1904 system, so the expected 1.1.1904 shows that "true" was
  // understood as well as "1".
  auto parts = Parts("<row r=\"1\">" + a + "<c r=\"C1\" s=\"1\"><v>0</v></c></row>");
  parts["xl/workbook.xml"] = "<workbook " + kNs + "><workbookPr date1904=\"true\"/><sheets>"
                             "<sheet name=\"Кадры\" sheetId=\"1\" r:id=\"rId7\"/></sheets></workbook>";
  EXPECT_EQ(ReadBack(Workbook(parts)).cards, "a\r\n\r\n1.1.1904\r\n\r\n");

  parts = Parts("<row r=\"1\">" + a + "<c r=\"C1\" s=\"1\"><v>45411</v></c></row>");
  // Replaces all the styles, so that s="1" now means format 170. Its letters are capitals and
  // still have to be recognised as a date.
  parts["xl/styles.xml"] = "<styleSheet " + kNs + "><numFmts count=\"1\"><numFmt numFmtId=\"170\" "
                           "formatCode=\"DD.MM.YYYY\"/></numFmts><cellXfs count=\"2\"><xf numFmtId=\"0\"/>"
                           "<xf numFmtId=\"170\"/></cellXfs></styleSheet>";
  EXPECT_EQ(ReadBack(Workbook(parts)).cards, "a\r\n\r\n29.4.2024\r\n\r\n");

  // The type d says that the value is an ISO date, so no style is needed; the time after the T is
  // dropped.
  const Read iso = ReadBack(Workbook(Parts("<row r=\"1\">" + a + "<c r=\"C1\" t=\"d\"><v>2024-04-29T00:00:00</v></c></row>")));
  EXPECT_EQ(iso.cards, "a\r\n\r\n29.4.2024\r\n\r\n");

  const std::string date = "<c r=\"C1\" t=\"inlineStr\"><is><t>1.1.1</t></is></c>";
  parts = Parts("<row r=\"1\">" + a + date + "</row>");
  // The first sheet is the one listed first in sheets. Its sheetId is the higher of the two and
  // its relationship comes second, so neither of those orders may decide.
  parts["xl/workbook.xml"] = "<workbook " + kNs + "><sheets><sheet name=\"Первый\" sheetId=\"2\" r:id=\"rId7\"/>"
                             "<sheet name=\"Второй\" sheetId=\"1\" r:id=\"rId8\"/></sheets></workbook>";
  parts["xl/_rels/workbook.xml.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId8\" Type=\"x/worksheet\" Target=\"worksheets/other.xml\"/>"
      "<Relationship Id=\"rId7\" Type=\"x/worksheet\" Target=\"worksheets/list.xml\"/></Relationships>";
  parts["xl/worksheets/other.xml"] = "<worksheet " + kNs + "><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\">"
                                     "<is><t>b</t></is></c>" + date + "</row></sheetData></worksheet>";
  const Read two = ReadBack(Workbook(parts));
  EXPECT_EQ(two.cards, "a\r\n\r\n1.1.1\r\n\r\n") << two.why;
}

// Workbooks written by real writers (tests/workbooks/make.sh made them):
// each imports as the card file written by hand beside it, NAME.txt, saying
// what NAME.said says. LibreOffice counts 28.2.1900 as serial 60, which in
// the 1900 date system every other reader uses is 29.2.1900: hence the
// warning on that row.
TEST(Xlsx, WorkbooksFromRealWriters) {
  // Counted so that an empty or wrong folder cannot pass for success; adding or removing a
  // workbook means changing the number at the end.
  int seen = 0;
  for (const auto& e : std::filesystem::directory_iterator(WORKBOOKS_DIR)) {
    if (e.path().extension() != ".xlsx") continue;
    ++seen;
    const std::string stem = e.path().parent_path() / e.path().stem();
    SCOPED_TRACE(e.path().filename());
    const Read r = ReadBack(ReadFile(e.path()));
    EXPECT_TRUE(r.ok) << r.why;
    std::string said;
    // One line for each problem, as "4: warning: ...", in the order reported. A workbook that
    // imports without a word has an empty .said.
    for (const RowProblem& p : r.problems) said += std::to_string(p.line) + ": " + p.reason + "\n";
    EXPECT_EQ(said, ReadFile(stem + ".said"));
    std::string want;  // the hand-written card file, in UTF-8 with LF
    std::stringstream lines(ReadFile(stem + ".txt"));
    // getline takes off the LF, and CRLF is put in its place after the conversion to CP866, so the
    // result can be compared with the card file byte for byte.
    for (std::string line; std::getline(lines, line);) want += cp866::FromUtf8(line) + "\r\n";
    EXPECT_EQ(r.cards, want);
  }
  EXPECT_EQ(seen, 5);
}

// Numbers as XML Schema writes them, read whole however long; elements as
// their namespaces say: SpreadsheetML's, transitional or strict, and no
// row inside extLst, an mc:Choice or another namespace's extension.
TEST(Xlsx, ValuesAndNamespacesAsTheStandardsHaveThem) {
  // An untyped cell in the name column, so the number must come out as text with a warning or be
  // refused. The date beside it is valid and adds no problem of its own.
  const auto name_cell = [](const std::string& v) {
    return "<row r=\"1\"><c r=\"A1\"><v>" + v + "</v></c><c r=\"C1\" t=\"inlineStr\"><is><t>1.1.1</t></is></c></row>";
  };
  // Hex, INF and a leading blank are all accepted by C's strtod but are not numbers in a workbook.
  // The 95 zeros test that a long value is read to its end, and 5000 digits are more than a double
  // can hold.
  const struct {
    const char* what;
    std::string v;
    const char* says;
  } numbers[] = {{"a hundred digits", std::string(95, '0') + "12345", "taken as 12345"},
                 {"an exponent", "1.5E3", "taken as 1500"},
                 {"hex", "0x10", "name: not a number: \"0x10\""},
                 {"INF", "INF", "name: not a number: \"INF\""},
                 {"a blank before", " 5", "name: not a number: \" 5\""},
                 {"a point alone", ".", "name: not a number: \".\""},
                 {"more than any number", std::string(5000, '1'), "name: not a number"}};
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.what);
    const Read r = ReadBack(Workbook(Parts(name_cell(n.v))));
    EXPECT_TRUE(r.ok) << r.why;
    // One problem in every case, the warning or the refusal. It has to be an ASSERT, because the
    // next line reads the first element.
    ASSERT_EQ(r.problems.size(), 1u) << testing::PrintToString(r.problems);
    EXPECT_NE(r.problems[0].reason.find(n.says), std::string::npos) << r.problems[0].reason;
  }

  // One employee in row n with a valid date; the name tells in the result which rows were taken.
  const auto row = [](int n, const char* name) {
    const std::string r = std::to_string(n);
    return "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>" + name + "</t></is></c><c r=\"C" + r +
           "\" t=\"inlineStr\"><is><t>1.1.1</t></is></c></row>";
  };
  const std::string mc = "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
                         "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"";
  const struct {
    const char* what;
    std::map<std::string, std::string> parts;
    std::string cards;
  } books[] = {
      {"rows inside extLst and another namespace's element", [&] {
         // Rows 2 and 3 are written exactly like the others and differ only in what encloses them,
         // so skipping must cover everything inside the enclosing element. Row 4 shows that
         // reading goes on afterwards.
         auto p = Parts(row(1, "Первый") + "<extLst><ext uri=\"x\">" + row(2, "Лишний") + "</ext></extLst>" +
                        "<x14:extra " + mc + ">" + row(3, "Чужой") + "</x14:extra>" + row(4, "Второй"));
         return p;
       }(), "Первый\r\n\r\n1.1.1\r\n\r\nВторой\r\n\r\n1.1.1\r\n\r\n"},
      {"a row as Choice and as Fallback", [&] {
         // Both branches hold the same row. Taking the two of them would give the employee twice.
         return Parts("<mc:AlternateContent " + mc + "><mc:Choice Requires=\"x14\">" + row(1, "Один") +
                      "</mc:Choice><mc:Fallback>" + row(1, "Один") + "</mc:Fallback></mc:AlternateContent>");
       }(), "Один\r\n\r\n1.1.1\r\n\r\n"},
      {"strict OOXML", [&] {
         auto p = Parts(row(1, "Строгий"));
         // Rewrites every part, not only the sheet. The second address is also the beginning of
         // the relationship's Type, which therefore becomes the strict one too. The replacement
         // does not contain the text searched for, so the inner loop comes to an end.
         for (auto& [name, text] : p) {
           for (const auto& [from, to] :
                {std::pair<std::string, std::string>{"http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                                                     "http://purl.oclc.org/ooxml/spreadsheetml/main"},
                 {"http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                  "http://purl.oclc.org/ooxml/officeDocument/relationships"}})
             for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
         }
         return p;
       }(), "Строгий\r\n\r\n1.1.1\r\n\r\n"},
  };
  for (const auto& b : books) {
    SCOPED_TRACE(b.what);
    const Read r = ReadBack(Workbook(b.parts));
    EXPECT_TRUE(r.ok) << r.why;
    // Not even a warning is allowed: rows that are skipped are skipped silently.
    EXPECT_TRUE(r.problems.empty()) << testing::PrintToString(r.problems);
    EXPECT_EQ(r.cards, cp866::FromUtf8(b.cards));
  }
}
