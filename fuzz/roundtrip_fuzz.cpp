// Any card file, exported as CSV and as a workbook and imported back, gives
// the card file that loading it gives, byte for byte, or an import that
// says why not (a field the formats cannot carry), never a silent change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/cardformat.hpp"
#include "formats/csv.hpp"
#include "formats/xlsx.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CardList l;
  CardReader reader(reinterpret_cast<const char*>(data), size);
  LoadCards(reader, l);
  const std::string cards = EncodeCards(l);

  CardList from_csv;
  const auto problems = ImportCsv(ExportCsv(l), from_csv);
  bool failed = false;
  for (const RowProblem& p : problems) failed |= !p.warning;
  if (!failed && l.count > 0 && EncodeCards(from_csv) != cards) std::abort();

  std::string bytes, why;
  if (!ExportXlsx(l, bytes, why)) std::abort();
  RowChecker rows([](const RowProblem&) {});
  if (!ReadXlsx(bytes, rows, why)) std::abort();
  CardList from_xlsx;
  if (!rows.failed()) {
    rows.MoveTo(from_xlsx);
    if (l.count > 0 && EncodeCards(from_xlsx) != cards) std::abort();
  }
  return 0;
}
