// How this folder includes curses, and what it asks of terminfo.
#pragma once

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>
#undef lines
#undef columns

// A string capability of the current terminal, or nullptr when it has none
// (tigetstr's -1 for "not a string capability" included).
inline const char* Cap(const char* name) {
  const char* s = tigetstr(const_cast<char*>(name));
  return s == nullptr || s == reinterpret_cast<char*>(-1) ? nullptr : s;
}
