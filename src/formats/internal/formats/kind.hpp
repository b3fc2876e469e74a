// What a file's first bytes say it is, whatever its name: a zip archive
// (a workbook, or an OpenDocument file), a compound file (an .xls, or an
// Office workbook encrypted with a password), or neither (text: CSV).
#pragma once

#include <cstddef>
#include <string_view>

enum class InputKind { kZip, kCompound, kOther };

inline constexpr std::size_t kKindBytes = 8;  // how many first bytes KindOf looks at

inline InputKind KindOf(std::string_view head) {
  using namespace std::string_view_literals;
  const std::string_view magic = head.substr(0, 4);
  if (magic == "PK\x03\x04"sv || magic == "PK\x05\x06"sv) return InputKind::kZip;  // an entry, or an empty archive
  if (head.substr(0, 8) == "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv) return InputKind::kCompound;
  return InputKind::kOther;
}

// Whether bytes begin as a zip archive (an XLSX workbook) does.
inline bool LooksLikeXlsx(std::string_view bytes) { return KindOf(bytes) == InputKind::kZip; }
