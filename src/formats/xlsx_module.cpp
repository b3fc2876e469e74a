// The workbook reader and writer as the module a workbook loads, with
// libzip and expat behind them.
#include "formats/module.hpp"
#include "formats/xlsx.hpp"

extern "C" __attribute__((visibility("default"))) const Workbooks* staffcards_workbooks() { return &XlsxWorkbooks(); }
