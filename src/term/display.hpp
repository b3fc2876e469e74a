// Presenting the console model on a terminal: the DOS palette in the colours
// the terminal has, the CP866 glyphs in what the locale can show, and only
// the cells that changed since the last frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "screen/console.hpp"

// A cell's colours as the terminal gets them: colour numbers for its
// palette, and the attributes that stand in for what it lacks.
struct TermColor {
  short fg = -1, bg = -1;  // -1: no colours at all
  bool bold = false;       // bright on 8 colours
  bool reverse = false;    // a light background without colours
  bool operator==(const TermColor&) const = default;
};

// The DOS attribute (foreground bits 0-3, background bits 4-6) on a terminal
// of `colors` colours (0 for none).
TermColor ColorFor(std::uint8_t attr, int colors);

// The notice shown while the terminal is smaller than the screen, wrapped to
// its width; at most `h` lines.
std::vector<std::string> NoticeLines(int w, int h);

// What a locale without the glyph shows instead.
wchar_t AsciiFallback(char32_t u);

inline constexpr int kMinCols = 80, kMinRows = 24;

class Display {
 public:
  // After curses has started: learns the colours, the glyphs and whether
  // the cursor can be hidden.
  void Init();
  // Shows the model; while the terminal is too small, the notice instead.
  void Present(const Console& con);
  void Invalidate() { valid_ = false; }  // the terminal's contents are unknown
  bool too_small() const { return too_small_; }

 private:
  void Notice(int w, int h);
  void PutCell(int x, int y, const Cell& c);
  short PairFor(std::uint8_t attr);

  int colors_ = 0;
  bool can_hide_cursor_ = true;
  std::array<short, 128> pair_of_{};  // attribute -> colour pair, 0 when not made yet
  short next_pair_ = 1;
  std::array<wchar_t, 256> glyph_{};
  std::array<Cell, Console::kCols * Console::kRows> shown_{};
  bool valid_ = false;      // shown_ is what the terminal has
  bool too_small_ = false;  // the notice is up
};
