// What a file's name says of its format: the command line and the exchange
// formats both go by it.
#pragma once

#include <string_view>

// Whether the name ends in .xlsx, in any case.
inline bool IsXlsxName(std::string_view name) {
  constexpr std::string_view ext = ".xlsx";
  if (name.size() < ext.size()) return false;
  const std::string_view tail = name.substr(name.size() - ext.size());
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ext[i]) return false;
  }
  return true;
}
