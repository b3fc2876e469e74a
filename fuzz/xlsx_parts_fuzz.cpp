// The workbook reader past the archive: the input is split at each 0xFF
// byte into the sheet, the shared strings and the styles, which are zipped
// into a workbook with valid checksums, so that every mutation reaches the
// XML. The reader must not crash and must say why whenever it refuses.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "formats/xlsx.hpp"

namespace {

std::string Zip(const std::vector<std::pair<const char*, std::string>>& parts) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* z = src ? zip_open_from_source(src, ZIP_TRUNCATE, &err) : nullptr;
  std::string out;
  if (!z) {
    if (src) zip_source_free(src);
    zip_error_fini(&err);
    return out;
  }
  zip_source_keep(src);
  for (const auto& [name, text] : parts)
    zip_file_add(z, name, zip_source_buffer(z, text.data(), text.size(), 0), ZIP_FL_OVERWRITE);
  if (zip_close(z) == 0 && zip_source_open(src) == 0) {
    char buf[4096];
    for (zip_int64_t n; (n = zip_source_read(src, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    zip_source_close(src);
  } else if (zip_close(z) != 0) {
    zip_discard(z);
  }
  zip_source_free(src);
  zip_error_fini(&err);
  return out;
}

const char kBook[] =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"s\"/></sheets></workbook>";
const char kRels[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"s\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"t\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"u\" Type=\"x/styles\" Target=\"styles.xml\"/></Relationships>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string part[3];
  for (int i = 0; i < 3; ++i) {
    const std::size_t cut = std::min(in.find('\xFF'), in.size());
    part[i] = std::string(in.substr(0, cut));
    in.remove_prefix(std::min(cut + 1, in.size()));
  }
  const std::string bytes = Zip({{"xl/workbook.xml", kBook},
                                 {"xl/_rels/workbook.xml.rels", kRels},
                                 {"xl/worksheets/sheet1.xml", part[0]},
                                 {"xl/sharedStrings.xml", part[1]},
                                 {"xl/styles.xml", part[2]}});
  RowChecker rows([](const RowProblem& p) {
    if (p.reason.empty()) std::abort();
  });
  std::string why;
  if (!ReadXlsx(bytes, rows, why) && why.empty()) std::abort();
  return 0;
}
