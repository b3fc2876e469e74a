// The CSV and XLSX formats as a module of their own, which the program loads
// only to export or import: the card index on the terminal never maps the
// spreadsheet, zip and XML libraries. A C entry point, so that the loader
// finds it by one unmangled name.
#include "formats/module.hpp"

#include "formats/commands.hpp"

extern "C" __attribute__((visibility("default"))) int staffcards_formats(int exporting, const char* from, const char* to,
                                                                     void (*say)(const char* line)) {
  const SayFn tell = [say](const std::string& line) { say(line.c_str()); };
  return exporting ? ExportCards(from, to, tell) : ImportCards(from, to, tell);
}
