// The entry point of the exchange module: an export (exporting 1) or an
// import (0) as ExportCards and ImportCards run it, lines told through say.
#pragma once

extern "C" {
using ExchangeEntry = int (*)(int exporting, const char* from, const char* to, void (*say)(const char* line));
inline constexpr const char* kExchangeEntry = "staffcards_exchange";
int staffcards_exchange(int exporting, const char* from, const char* to, void (*say)(const char* line));
}
