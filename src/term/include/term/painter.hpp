// What the terminal must be sent to show the console model: the whole
// screen when its contents are unknown (the first frame, a resize, a return
// from a stop), otherwise only the cells that changed, each reached by the
// cheapest cursor motion the terminal has and written with only those
// attributes and colours that differ from the ones in force. The terminal's
// cursor ends where the model's visible cursor is, or on the focus. Knows
// the terminal only through the capabilities it is given.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "screen/console.hpp"

// A cell's colours as the terminal gets them: colour numbers for its
// palette, and the attributes that stand in for what it lacks.
struct TermColor {
  int fg = -1, bg = -1;  // -1: the terminal's own colour; an RGB value on a direct-colour terminal
  bool bold = false;       // bright on 8 colours; boxes and menus without colours
  bool reverse = false;    // the highlights without colours
  bool operator==(const TermColor&) const = default;
};

// The DOS attribute (foreground bits 0-3, background bits 4-6) on a terminal
// of `colors` colours (0 for none, or when the user asked for none), or on
// one whose colours are RGB values.
TermColor ColorFor(std::uint8_t attr, int colors, bool direct = false);

// What the painter may send. Strings are empty, functions unset, where the
// terminal lacks the capability; rows and columns count from 0 as terminfo
// counts them.
struct TermCaps {
  std::string clear;  // home and clear the whole screen
  std::string sgr0, bold, rev;
  std::string civis, cnorm;
  std::string cr, cuf1, cub1, cud1, cuu1;
  std::function<std::string(int row, int col)> cup;
  std::function<std::string(int)> hpa, vpa, cuf, cub, cud, cuu, setaf, setab;
  // Scrolling a region of rows, where the table scrolls by one record.
  std::function<std::string(int top, int bottom)> csr;
  std::string ind, ri;
  // Inserting a character, to fill the last cell without writing it.
  std::string ich1, smir, rmir;
  std::function<std::string(int)> ich;
  // What undoes another program's origin mode (DECOM), where the terminal
  // has DEC's modes; a scrolling region is undone by csr itself.
  std::string origin_reset;
  bool auto_margin = true;  // am: writing the last column may wrap
  bool wrap_glitch = true;  // xenl: the cursor waits at the last column instead
  int colors = 0;
  bool direct = false;  // setaf and setab take RGB values (terminfo's RGB)
};

inline constexpr int kMinCols = 80, kMinRows = 24;

// The notice shown while the terminal is smaller than the screen, wrapped to
// its width; at most `h` lines.
std::vector<std::string> NoticeLines(int w, int h);

class Painter {
 public:
  // glyph[b]: the bytes that show CP866 byte b in the terminal's character set.
  Painter(TermCaps caps, const std::array<std::string, 256>& glyph);

  // The terminal's size; any change makes the next frame whole.
  void Resize(int w, int h);
  // The terminal's contents are unknown: the next frame is whole.
  void Invalidate() { valid_ = false; }
  // Appends to out what makes the terminal show con; while the terminal is
  // smaller than the screen, the notice instead (once for each size).
  void Frame(const Console& con, std::string& out);
  bool too_small() const { return w_ < kMinCols || h_ < kMinRows; }
  bool can_hide_cursor() const { return !caps_.civis.empty(); }

 private:
  struct Shown {
    Cell cell;
    bool known = false;
  };
  void Whole(std::string& out);
  void Scroll(const Console& con, std::string& out);
  bool RowShown(const Console& con, int model_row, int shown_row) const;
  void Notice(std::string& out);
  void MoveTo(int x, int y, std::string& out);
  std::optional<std::string> Horizontal(int from, int to, int y, bool known_from) const;
  void SetStyle(const TermColor& want, std::string& out);
  void Put(int x, int y, const Cell& c, std::string& out);
  bool Corner(const Console& con, std::string& out);
  void ShowCursor(bool visible, std::string& out);
  int Rows() const { return h_ < Console::kRows ? h_ : Console::kRows; }
  Shown& At(int x, int y) { return shown_[static_cast<std::size_t>((y - 1) * Console::kCols + (x - 1))]; }
  const Shown& At(int x, int y) const {
    return shown_[static_cast<std::size_t>((y - 1) * Console::kCols + (x - 1))];
  }

  TermCaps caps_;
  std::array<std::string, 256> glyph_;
  std::array<TermColor, 128> style_of_;  // by attribute
  std::array<Shown, Console::kCols * Console::kRows> shown_{};
  int w_ = Console::kCols, h_ = Console::kRows;
  bool valid_ = false;         // shown_ and the state below are what the terminal has
  bool notice_up_ = false;
  int cx_ = 0, cy_ = 0;        // the terminal's cursor; 0 when not known
  TermColor style_;            // in force, when style_known_
  bool style_known_ = false;
  int cursor_visible_ = -1;    // 0, 1, or -1 when not known
};
