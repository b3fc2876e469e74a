/*
 * Keeps the screen as a grid of cells, each a character and a colour attribute, addressed from 1.
 * Text goes through Write to Put, which fills the cell at the cursor and has Advance move on;
 * Clear, Save and Restore work on rectangles and leave the cursor alone.
 */
#include "screen/console.hpp"

#include <algorithm>

void Console::Clear(int x1, int y1, int x2, int y2) {
  x1 = std::max(x1, 1);
  y1 = std::max(y1, 1);
  x2 = std::min(x2, kCols);
  y2 = std::min(y2, kRows);
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) cells_[Index(x, y)] = {' ', attr_};
}

// The cursor steps right and wraps to the next row; it never leaves the
// screen, and what would fall past the last cell is dropped.
void Console::Advance() {
  if (cx_ < kCols) {
    ++cx_;
  } else if (cy_ < kRows) {
    cx_ = 1;
    ++cy_;
  } else {
    cx_ = kCols + 1;  // past the last cell: further text is dropped
  }
}

void Console::Put(std::uint8_t ch, bool keep) {
  // True once Advance has gone past the last cell, and until MoveTo brings the column back into
  // range.
  if (cx_ > kCols) return;
  Cell& c = cells_[Index(cx_, cy_)];
  c.ch = ch;
  if (!keep) c.attr = attr_;
  Advance();
}

void Console::Write(std::string_view text, bool keep_colours) {
  for (char ch : text) Put(static_cast<std::uint8_t>(ch), keep_colours);
}

void Console::Write(std::string_view text) { Write(text, false); }

void Console::WriteKeep(std::string_view text) { Write(text, true); }

void Console::WriteKeepLn(std::string_view text) {
  WriteKeep(text);
  // On the last row the cursor stays where the text ended: nothing scrolls.
  if (cy_ < kRows) {
    cx_ = 1;
    ++cy_;
  }
}

// Save and Restore share this walk, so their bytes match only for the same rectangle. Off-screen
// cells use no room: with x1 = 0, column 1 gets offset 0. Cells that no longer fit the buffer are
// skipped both ways.
template <class F>
void Console::ForEachSaved(int x1, int y1, int x2, int y2, F f) const {
  std::size_t k = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) {
      if (x < 1 || x > kCols || y < 1 || y > kRows || k + 2 > sizeof(TxtBuf::buf)) continue;
      f(Index(x, y), k);
      k += 2;
    }
}

void Console::Save(int x1, int y1, int x2, int y2, std::uint8_t* buf) const {
  ForEachSaved(x1, y1, x2, y2, [&](int cell, std::size_t k) {
    buf[k] = cells_[static_cast<std::size_t>(cell)].ch;
    buf[k + 1] = cells_[static_cast<std::size_t>(cell)].attr;
  });
}

void Console::Restore(int x1, int y1, int x2, int y2, const std::uint8_t* buf) {
  ForEachSaved(x1, y1, x2, y2,
               [&](int cell, std::size_t k) { cells_[static_cast<std::size_t>(cell)] = {buf[k], buf[k + 1]}; });
}

void Console::MoveTo(int x, int y) {
  cx_ = std::clamp(x, 1, kCols);
  cy_ = std::clamp(y, 1, kRows);
}
