// CSV and the commands as a module of their own, which the program loads
// only to export or import: the card index on the terminal never maps the
// spreadsheet libraries, and CSV never maps the zip and XML ones.
#include "formats/module.hpp"

#include "formats/commands.hpp"

extern "C" __attribute__((visibility("default"))) int staffcards_formats(int exporting, const char* from, const char* to,
                                                                     const CsvStyle* style,
                                                                     void (*say)(const char* line),
                                                                     WorkbooksLoader workbooks) {
  const SayFn tell = [say](const std::string& line) { say(line.c_str()); };
  const WorkbooksFn load = workbooks;
  const CsvStyle csv = style ? *style : CsvStyle{};
  return exporting ? ExportCards(from, to, tell, load, csv) : ImportCards(from, to, tell, load, csv);
}
