// The workbook reader on any bytes: it must not crash, must stay within its
// limits, and must either refuse with a reason or hand over rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/xlsx.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RowChecker rows([](const RowProblem& p) {
    if (p.reason.empty()) std::abort();
  });
  std::string why;
  if (!ReadXlsx(std::string_view(reinterpret_cast<const char*>(data), size), rows, why) && why.empty()) std::abort();
  return 0;
}
