// The CSV reader on any bytes: it must not crash; the pieces a pipe brings
// the bytes in must not change what it finds; and rows it takes without a
// problem must export and import back to the same card file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/cardformat.hpp"
#include "formats/csv.hpp"

namespace {

struct Imported {
  std::vector<RowProblem> problems;
  std::string cards;
};

Imported Read(std::string_view csv, std::size_t piece) {
  Imported r;
  CardList l;
  r.problems = ImportCsv(csv, l, piece);
  r.cards = EncodeCards(l);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + data[0] % 17;  // the first byte chooses the pieces
  const std::string_view csv(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Imported whole = Read(csv, csv.size() + 1);
  const Imported pieces = Read(csv, piece);
  if (!(whole.problems == pieces.problems) || whole.cards != pieces.cards) std::abort();
  bool clean = true;
  for (const RowProblem& p : whole.problems) clean &= p.warning;
  if (clean && !whole.cards.empty()) {
    CardList l, back;
    CardReader reader(whole.cards.data(), whole.cards.size());
    LoadCards(reader, l);
    if (!ImportCsv(ExportCsv(l), back).empty() || EncodeCards(back) != whole.cards) std::abort();
  }
  return 0;
}
