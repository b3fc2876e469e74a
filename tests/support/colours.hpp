// The colour pairs the screen is made of, by their DOS colour numbers (0
// black, 1 blue, 2 green, 7 light grey, 15 white): the unit tests compare
// the console model's cells with them, the end-to-end tests what the
// terminal shows.
#pragma once

#include <ostream>

struct Pair {
  int fg, bg;
  bool operator==(const Pair&) const = default;
};
inline constexpr Pair kWhiteOnBlue{15, 1};   // the table, input areas
inline constexpr Pair kWhiteOnBlack{15, 0};  // a highlighted row
inline constexpr Pair kBox{0, 7};            // boxes, the menu bar
inline constexpr Pair kLabel{0, 2};          // field labels
inline constexpr Pair kMenuHigh{7, 0};       // the highlighted menu item

inline std::ostream& operator<<(std::ostream& os, const Pair& p) { return os << p.fg << " on " << p.bg; }
