// The entry point of the formats module: an export (exporting 1) or an
// import (0) as ExportCards and ImportCards run it, lines told through say.
#pragma once

extern "C" {
using FormatsEntry = int (*)(int exporting, const char* from, const char* to, void (*say)(const char* line));
inline constexpr const char* kFormatsEntry = "staffcards_formats";
int staffcards_formats(int exporting, const char* from, const char* to, void (*say)(const char* line));
}
