// Card files to and from the formats of spreadsheets and scripts, as the
// command line runs it: every file named by path, "-" for standard input
// or output. The format goes by the name: ".xlsx" is a workbook, anything
// else CSV; what comes on standard input is a workbook when it begins as
// one. Each call tells what happened, a line at a time as it happens, and
// returns the exit status: 0, or 1 when nothing (or not all) was done.
// Workbooks are read and written through `workbooks`, asked only then.
#pragma once

#include <functional>
#include <string>

#include "formats/csvstyle.hpp"
#include "formats/workbooks.hpp"

using SayFn = std::function<void(const std::string& line)>;

// The card file as CSV or XLSX, to output ("-" or empty: standard output, CSV).
int ExportCards(const std::string& cardfile, const std::string& output, const SayFn& say,
                const WorkbooksFn& workbooks, const CsvStyle& style = {});

// A card file made from a CSV file or a workbook, all of it or nothing.
int ImportCards(const std::string& input, const std::string& output, const SayFn& say,
                const WorkbooksFn& workbooks, const CsvStyle& style = {});
