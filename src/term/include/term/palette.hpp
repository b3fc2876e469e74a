// The 16 colours of the text palette as a 256-colour terminal shows them:
// the VGA palette's nearest entries in the colour cube and grey ramp, so
// that the screen looks the same whatever palette the user has chosen.
#pragma once

#include <array>

inline constexpr std::array<short, 16> kVga256 = {16, 19, 34, 37, 124, 127, 130, 248,
                                                  240, 63, 83, 87, 203, 207, 227, 231};

// The same 16 colours as RGB values, for terminals that take them.
inline constexpr std::array<int, 16> kVgaRgb = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                                0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                                0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
