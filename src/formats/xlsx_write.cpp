// Writing a card list as a workbook.
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "core/cp866.hpp"
#include "formats/xlsx.hpp"

// The workbook is small and always the same shape, so its parts are written
// here as text and zipped by libzip at the fastest deflate level: the sheet
// is most of the bytes, cells of inline strings. Everything is in memory;
// nothing is staged on disk.

namespace {

constexpr int kColumns = static_cast<int>(kFields.size());

constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";

// The cell styles (cellXfs) the sheet names: text for data and columns,
// bold text for the header.
constexpr int kTextStyle = 1, kHeaderStyle = 2;

std::string ContentTypes() {
  return std::string(kXmlHead) +
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
         "</Types>";
}

std::string PackageRels() {
  return std::string(kXmlHead) + "<Relationships xmlns=\"" + kPackageRelNs + "\"><Relationship Id=\"rId1\" Type=\"" +
         kRelNs + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
}

std::string WorkbookRels() {
  return std::string(kXmlHead) + "<Relationships xmlns=\"" + kPackageRelNs + "\"><Relationship Id=\"rId1\" Type=\"" +
         kRelNs + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + kRelNs +
         "/styles\" Target=\"styles.xml\"/></Relationships>";
}

// The workbook: one sheet, and the range its autofilter covers.
std::string WorkbookXml(const std::string& range) {
  return std::string(kXmlHead) + "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs +
         "\"><bookViews><workbookView/></bookViews><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
         "</sheets><definedNames><definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"0\" hidden=\"1\">"
         "Sheet1!" + range + "</definedName></definedNames></workbook>";
}

// Number format 49 is the built-in text format, "@".
std::string StylesXml() {
  return std::string(kXmlHead) + "<styleSheet xmlns=\"" + kMainNs +
         "\"><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
         "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
         "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
         "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
         "<xf numFmtId=\"49\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\" "
         "applyFont=\"1\"/></cellXfs>"
         "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
}

// One cell of a field's CP866 text, in UTF-8 escaped for XML, blanks at
// either end kept; `at` is its reference ("A2").
void PutCell(std::string& out, std::string_view at, int style, std::string_view cp866_text) {
  out += "<c r=\"";
  out += at;
  out += style == kHeaderStyle ? "\" s=\"2" : "\" s=\"1";
  static_assert(kTextStyle == 1 && kHeaderStyle == 2);
  const bool blanks = cp866_text.front() == ' ' || cp866_text.back() == ' ';
  out += blanks ? "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" : "\" t=\"inlineStr\"><is><t>";
  char text[kLongestField * 5];  // each byte at most "&amp;", or 3 bytes of UTF-8 in a 4-byte store
  char* end = text;
  for (const char c : cp866_text.substr(0, kLongestField)) {
    switch (c) {
      case '&': end = std::copy_n("&amp;", 5, end); break;
      case '<': end = std::copy_n("&lt;", 4, end); break;
      case '>': end = std::copy_n("&gt;", 4, end); break;
      default: end = cp866::PutUtf8(end, static_cast<std::uint8_t>(c));
    }
  }
  out.append(text, static_cast<std::size_t>(end - text));
  out += "</t></is></c>";
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct SourceFreer {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};

// The sheet: column widths from the widest values, the header row, a row
// a card, the autofilter over them all; `last` gets its last cell ("D33").
std::string SheetXml(const CardList& list, std::string& last) {
  // How wide each column's widest value is: a byte of CP866 is one character.
  std::size_t widest[kColumns] = {};
  for (int c = 0; c < kColumns; ++c) widest[c] = cp866::Characters(kFields[static_cast<std::size_t>(c)].header);
  char date[24];
  for (const persone* p = list.beg.get(); p; p = p->next.get())
    for (int c = 0; c < kColumns; ++c)
      widest[c] = std::max(widest[c], FieldBytes(*p, kFields[static_cast<std::size_t>(c)], date).size());
  const long rows = list.count + 1;
  last = std::to_string(rows);  // the last cell's reference
  last.insert(last.begin(), static_cast<char>('A' + kColumns - 1));

  std::string sheet;
  sheet.reserve(static_cast<std::size_t>(list.count) * 360 + 4096);
  sheet += kXmlHead;
  sheet += std::string("<worksheet xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs + "\"><dimension ref=\"A1:" +
           last + "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"><pane ySplit=\"1\" "
           "topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/><selection pane=\"bottomLeft\"/>"
           "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><cols>";
  for (int c = 0; c < kColumns; ++c) {
    // Characters of the widest value and two more, and the cell's padding.
    char col[128];
    std::snprintf(col, sizeof col, "<col min=\"%d\" max=\"%d\" width=\"%.7g\" style=\"%d\" customWidth=\"1\"/>", c + 1,
                  c + 1, static_cast<double>(widest[c]) + 2 + 0.7109375, kTextStyle);
    sheet += col;
  }
  sheet += "</cols><sheetData>";
  long r = 0;
  const auto row = [&](int style, auto text_of) {
    char ref[16];
    const int digits = std::snprintf(ref + 1, sizeof ref - 1, "%ld", ++r);
    sheet += "<row r=\"";
    sheet.append(ref + 1, static_cast<std::size_t>(digits));
    sheet += "\">";
    for (int c = 0; c < kColumns; ++c) {
      const std::string_view text = text_of(c);
      if (text.empty()) continue;  // an empty field is no cell
      ref[0] = static_cast<char>('A' + c);
      PutCell(sheet, std::string_view(ref, static_cast<std::size_t>(digits) + 1), style, text);
    }
    sheet += "</row>";
  };
  // The header's texts are UTF-8 already: through the code page first.
  std::string header[kColumns];
  for (int c = 0; c < kColumns; ++c) header[c] = cp866::FromUtf8(kFields[static_cast<std::size_t>(c)].header);
  row(kHeaderStyle, [&](int c) { return std::string_view(header[c]); });
  for (const persone* p = list.beg.get(); p; p = p->next.get())
    row(kTextStyle, [&](int c) { return FieldBytes(*p, kFields[static_cast<std::size_t>(c)], date); });
  sheet += "</sheetData><autoFilter ref=\"A1:" + last + "\"/><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" "
           "bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>";
  return sheet;
}

// The parts zipped into a workbook's bytes, deflated at the fastest level.
using Part = std::pair<const char*, std::string>;  // a part's name and its text
bool Zip(std::span<const Part> parts, std::string& bytes, std::string& why) {
  zip_error_t error;
  zip_error_init(&error);
  const auto failed = [&](const char* what) {
    why = std::string("cannot write the workbook: ") + what;
    zip_error_fini(&error);
    return false;
  };
  // The archive is made in a buffer of libzip's, kept past the close to be read back.
  std::unique_ptr<zip_source_t, SourceFreer> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer) return failed(zip_error_strerror(&error));
  zip_source_keep(buffer.get());
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
  if (!zip) return failed(zip_error_strerror(&error));
  for (const auto& [name, text] : parts) {
    zip_source_t* source = zip_source_buffer(zip.get(), text.data(), text.size(), 0);  // the text outlives the close
    const zip_int64_t index = source ? zip_file_add(zip.get(), name, source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (source) zip_source_free(source);
      return failed(zip_strerror(zip.get()));
    }
    if (zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) != 0)
      return failed(zip_strerror(zip.get()));
  }
  if (zip_close(zip.get()) != 0) return failed(zip_strerror(zip.get()));
  zip.release();  // closed, and freed by the close
  zip_stat_t st;
  if (zip_source_stat(buffer.get(), &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(buffer.get()) != 0)
    return failed(zip_error_strerror(zip_source_error(buffer.get())));
  bytes.resize(static_cast<std::size_t>(st.size));
  const zip_int64_t got = zip_source_read(buffer.get(), bytes.data(), st.size);
  zip_source_close(buffer.get());
  if (got != static_cast<zip_int64_t>(st.size)) return failed("cannot read it back");
  zip_error_fini(&error);
  return true;
}

}  // namespace

bool ExportXlsx(const CardList& list, std::string& bytes, std::string& why) {
  std::string last;
  std::string sheet = SheetXml(list, last);
  const long rows = list.count + 1;
  const std::string range = "$A$1:$" + last.substr(0, 1) + "$" + std::to_string(rows);
  const Part parts[] = {
      {"[Content_Types].xml", ContentTypes()}, {"_rels/.rels", PackageRels()},
      {"xl/workbook.xml", WorkbookXml(range)}, {"xl/_rels/workbook.xml.rels", WorkbookRels()},
      {"xl/styles.xml", StylesXml()},          {"xl/worksheets/sheet1.xml", std::move(sheet)},
  };
  return Zip(parts, bytes, why);
}
