// The text console as the program sees it: 80x25 cells of a CP866 byte and a
// colour attribute, the current colours, one cursor, and the one save slot.
// A terminal backend presents this model; nothing here knows of a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

enum Color : std::uint8_t { BLACK = 0, BLUE = 1, GREEN = 2, LIGHTGRAY = 7, WHITE = 15 };

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = LIGHTGRAY;  // foreground in bits 0-3, background in bits 4-6
  int fg() const { return attr & 0x0F; }
  int bg() const { return (attr >> 4) & 0x07; }
  bool operator==(const Cell&) const = default;
};

// A saved region: its cells row by row, two bytes each (character, attribute).
struct TxtBuf {
  std::uint8_t buf[4096] = {};
  std::int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

class Console {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;

  // Current colours: foreground 0-15, background 0-7.
  void SetForeground(int fg) { attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (fg & 0x0F)); }
  void SetBackground(int bg) { attr_ = static_cast<std::uint8_t>((attr_ & 0x0F) | ((bg & 0x07) << 4)); }
  void SetColors(int fg, int bg) {
    SetForeground(fg);
    SetBackground(bg);
  }
  int Foreground() const { return attr_ & 0x0F; }
  int Background() const { return (attr_ >> 4) & 0x07; }

  // Blanks in the current colours over a rectangle (columns and rows from 1,
  // inclusive, clipped to the screen).
  void Clear(int x1, int y1, int x2, int y2);
  // Text from the cursor in the current colours; the cursor ends after it.
  void Write(std::string_view text);
  // Text from the cursor keeping each cell's colours; at column 80 it goes on
  // at column 1 of the next row. Ln appends a line end: column 1, next row.
  void WriteKeep(std::string_view text);
  void WriteKeepLn(std::string_view text);
  // Either of the two, as keep_colours says.
  void Write(std::string_view text, bool keep_colours);

  // A rectangle's cells into a buffer of TxtBuf's size, row by row, two
  // bytes each; and back. Cells off the screen are passed over.
  void Save(int x1, int y1, int x2, int y2, std::uint8_t* buf) const;
  void Restore(int x1, int y1, int x2, int y2, const std::uint8_t* buf);

  void MoveTo(int x, int y);
  int CursorX() const { return cx_; }
  int CursorY() const { return cy_; }

  // The cursor shape as the video service takes it: start and end scan line;
  // bit 5 of the start switches the cursor off.
  void SetCursorType(int start, int end) {
    cursor_start_ = start;
    cursor_end_ = end;
  }
  bool CursorVisible() const { return (cursor_start_ & 0x20) == 0; }
  int CursorStart() const { return cursor_start_; }
  int CursorEnd() const { return cursor_end_; }

  // Where the user's eye is while the cursor is hidden: the first cell of
  // the highlighted row or menu item, the first line of a box. A terminal
  // parks its cursor there, for screen readers and braille displays that
  // follow it; nothing on the screen shows it. (0, 0) until one is set.
  struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
  };
  void SetFocus(Point p) { focus_ = p; }
  Point Focus() const { return focus_; }

  const Cell& At(int x, int y) const { return cells_[Index(x, y)]; }
  const std::array<Cell, kCols * kRows>& Cells() const { return cells_; }

  TxtBuf txtbuf;  // the one save slot of boxes and drop-downs
  Point slot_focus;  // the focus when the slot was filled, back when it is restored

 private:
  static int Index(int x, int y) { return (y - 1) * kCols + (x - 1); }
  void Put(std::uint8_t ch, bool keep);
  // Calls f(cell, buffer offset) for each cell of the rectangle on the
  // screen, in the order of a saved buffer, while the buffer has room.
  template <class F>
  void ForEachSaved(int x1, int y1, int x2, int y2, F f) const;
  void Advance();

  std::array<Cell, kCols * kRows> cells_{};
  std::uint8_t attr_ = LIGHTGRAY;
  int cx_ = 1, cy_ = 1;
  int cursor_start_ = 6, cursor_end_ = 7;
  Point focus_;
};
