// The 16 colours of the text palette as a 256-colour terminal shows them:
// the VGA palette's nearest entries in the colour cube and grey ramp, so
// that the screen looks the same whatever palette the user has chosen.
#pragma once

#include <array>

inline constexpr std::array<short, 16> kVga256 = {16, 19, 34, 37, 124, 127, 130, 248,
                                                  240, 63, 83, 87, 203, 207, 227, 231};
