/*
 * Puts the workbook reader and writer behind one static table.
 */
#include "formats/xlsx.hpp"

const Workbooks& XlsxWorkbooks() {
  static constexpr Workbooks table{ReadXlsxFile, ExportXlsx};
  return table;
}
