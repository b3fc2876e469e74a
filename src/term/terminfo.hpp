// What this folder asks of terminfo: the terminal's capabilities, and the
// strings that carry them out. Only the terminfo library is used: the
// program draws the screen itself.
#pragma once

#include <term.h>
#undef lines
#undef columns

#include <string>

// A string capability of the current terminal, or nullptr when it has none
// (tigetstr's -1 for "not a string capability" included).
inline const char* Cap(const char* name) {
  const char* s = tigetstr(const_cast<char*>(name));
  return s == nullptr || s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

// A capability's string without its padding ("$<5>"): delays are for
// hardware terminals at low speeds, and a terminal today ignores none of
// the bytes, so they would only be shown.
inline std::string Unpadded(const char* s) {
  std::string out;
  if (!s) return out;
  for (const char* p = s; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = p + 2;
      while (*end && *end != '>') ++end;
      if (*end == '>') {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}
