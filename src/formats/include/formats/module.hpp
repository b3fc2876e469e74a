// The entry points of the formats' two modules. formats.so runs an export
// (exporting 1) or an import (0) as ExportCards and ImportCards do, CSV in
// `style`, lines
// told through say, and asks `workbooks` for xlsx.so's table only when a
// workbook is read or written. C entry points, so that the loader finds
// each by one unmangled name.
#pragma once

#include <string>

#include "formats/csvstyle.hpp"
#include "formats/workbooks.hpp"

extern "C" {
using WorkbooksLoader = const Workbooks* (*)(std::string& why);
using FormatsEntry = int (*)(int exporting, const char* from, const char* to, const CsvStyle* style,
                             void (*say)(const char* line), WorkbooksLoader workbooks);
inline constexpr const char* kFormatsModule = "formats.so";
inline constexpr const char* kFormatsEntry = "staffcards_formats";
int staffcards_formats(int exporting, const char* from, const char* to, const CsvStyle* style,
                       void (*say)(const char* line), WorkbooksLoader workbooks);

using WorkbooksEntry = const Workbooks* (*)();
inline constexpr const char* kWorkbooksModule = "xlsx.so";
inline constexpr const char* kWorkbooksEntry = "staffcards_workbooks";
const Workbooks* staffcards_workbooks();
}
