// What a file's name says of its format, and how a message shows it: the
// command line and the formats both go by these.
#pragma once

#include <string>
#include <string_view>

#include "core/fdio.hpp"

// A file's name in a message: masked (core's Masked), and in quotes, as GNU
// tools do.
inline std::string Quoted(std::string_view name) {
  std::string out(1, '\'');
  out.append(Masked(name)).push_back('\'');
  return out;
}

// Whether the name ends in ext (".xlsx"), in any case.
inline bool HasExtension(std::string_view name, std::string_view ext) {
  if (name.size() < ext.size()) return false;
  const std::string_view tail = name.substr(name.size() - ext.size());
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ext[i]) return false;
  }
  return true;
}
inline bool IsXlsxName(std::string_view name) { return HasExtension(name, ".xlsx"); }
