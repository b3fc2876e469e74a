// How a CSV file is written or read, beyond RFC 4180: its encoding, a
// byte-order mark, the separator. Spreadsheets on Windows read UTF-8 only
// after a byte-order mark, and in a Russian locale want ';'; their older
// tools want CP1251.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class CsvEncoding : std::uint8_t {
  kGuess,  // reading: UTF-8, the rest said from the bytes; writing: UTF-8
  kUtf8,
  kCp1251,
  kCp866,
};

struct CsvStyle {
  CsvEncoding encoding = CsvEncoding::kGuess;
  bool bom = false;  // writing UTF-8: begin with U+FEFF
  char sep = ',';
};

struct EncodingName {
  CsvEncoding encoding;
  const char* word;   // as --encoding takes it
  const char* iconv;  // as iconv(3) knows it
};
inline constexpr EncodingName kEncodingNames[] = {
    {CsvEncoding::kUtf8, "utf-8", "UTF-8"},
    {CsvEncoding::kCp1251, "cp1251", "CP1251"},
    {CsvEncoding::kCp866, "cp866", "CP866"},
};

inline std::optional<CsvEncoding> EncodingNamed(std::string_view word) {
  for (const EncodingName& e : kEncodingNames)
    if (word == e.word) return e.encoding;
  return std::nullopt;
}
