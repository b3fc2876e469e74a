// CSV in the single-byte code pages of Russian Windows and DOS tools, to
// and from the UTF-8 the formats work in. Control codes stay themselves, so
// that line ends and separators are what they were.
#pragma once

#include <string>
#include <string_view>

#include "formats/csv.hpp"
#include "formats/csvstyle.hpp"

// UTF-8 in that code page (UTF-8 stays as it is), or where the first
// character it lacks stands.
struct Transcoded {
  std::string bytes;
  long bad_line = 0;     // 0: every character converted
  std::string bad_char;  // that character, in UTF-8
};
Transcoded FromUtf8To(CsvEncoding to, std::string_view utf8);

// What `read` gives, in that code page, as UTF-8; a byte the code page
// leaves undefined becomes U+FFFD, which no card holds.
ReadFn Utf8Reader(CsvEncoding from, ReadFn read);
