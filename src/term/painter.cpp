#include "term/painter.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>

#include "term/palette.hpp"

namespace {

// DOS numbers colours blue=1, red=4; ANSI the other way round.
short Ansi(int dos) { return static_cast<short>(((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2)); }

// Rewriting more known cells than this to move right is never the cheapest.
constexpr int kMaxRewrite = 8;

void Shorter(std::string& best, bool& have, std::string candidate) {
  if (!have || candidate.size() < best.size()) {
    best = std::move(candidate);
    have = true;
  }
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  if (s.empty()) return out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

namespace {
// An RGB value as setaf and setab take it. Entries such as xterm-direct256
// keep the numbers below 8, 16 or 256 for their palettes; a colour that
// would fall there (black, blue) gets one step of green, which no eye sees.
int Direct(int dos) {
  const int rgb = kVgaRgb[static_cast<std::size_t>(dos)];
  return rgb < 256 ? rgb | 0x100 : rgb;
}
}  // namespace

TermColor ColorFor(std::uint8_t attr, int colors, bool direct) {
  int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  TermColor c;
  if (colors <= 0) {
    // The highlights stand on black: reversed. The boxes and the bar stand
    // on light backgrounds: bold. The blue work area is the normal text.
    c.reverse = bg == BLACK;
    c.bold = bg != BLACK && bg != BLUE;
    return c;
  }
  // The light grey of 8- and 16-colour palettes is near-white in Konsole and
  // GNOME Terminal (#E5E5E5 ... #FCFCFC): white on it cannot be read there.
  if (colors < 256 && bg == LIGHTGRAY && fg == WHITE) fg = BLACK;
  if (direct) {
    c.fg = Direct(fg);
    c.bg = Direct(bg);
  } else if (colors >= 256) {
    c.fg = kVga256[static_cast<std::size_t>(fg)];
    c.bg = kVga256[static_cast<std::size_t>(bg)];
  } else if (colors >= 16) {
    // The bright colours themselves: GNOME Terminal no longer shows bold as bright.
    c.fg = static_cast<short>(Ansi(fg & 7) + (fg & 8));
    c.bg = Ansi(bg);
  } else {
    c.fg = Ansi(fg & 7);
    c.bg = Ansi(bg);
    c.bold = (fg & 8) != 0;
  }
  return c;
}

std::vector<std::string> NoticeLines(int w, int h) {
  char first[96];
  std::snprintf(first, sizeof first, "staffcards needs a terminal of at least %dx%d; this one is %dx%d.", kMinCols,
                kMinRows, w, h);
  std::vector<std::string> out;
  if (w <= 0 || h <= 0) return out;
  for (const std::string& text : {std::string(first), std::string("Enlarge the window to go on.")}) {
    std::istringstream words(text);
    std::string word, line;
    while (words >> word) {
      while (static_cast<int>(word.size()) > w) {  // a word wider than the terminal is cut
        if (!line.empty()) out.push_back(line), line.clear();
        out.push_back(word.substr(0, static_cast<std::size_t>(w)));
        word.erase(0, static_cast<std::size_t>(w));
      }
      if (line.empty()) {
        line = word;
      } else if (static_cast<int>(line.size() + 1 + word.size()) <= w) {
        line += " " + word;
      } else {
        out.push_back(line);
        line = word;
      }
    }
    if (!line.empty()) out.push_back(line);
  }
  if (static_cast<int>(out.size()) > h) out.resize(static_cast<std::size_t>(h));
  return out;
}

Painter::Painter(TermCaps caps, const std::array<std::string, 256>& glyph) : caps_(std::move(caps)), glyph_(glyph) {
  for (int a = 0; a < 128; ++a)
    style_of_[static_cast<std::size_t>(a)] = ColorFor(static_cast<std::uint8_t>(a), caps_.colors, caps_.direct);
}

void Painter::Resize(int w, int h) {
  if (w != w_ || h != h_) notice_up_ = false;
  w_ = w;
  h_ = h;
  valid_ = false;  // the emulator has scrolled or blanked cells of its own
}

void Painter::SetStyle(const TermColor& want, std::string& out) {
  if (style_known_ && style_ == want) return;
  const bool reset = !style_known_ || (style_.bold && !want.bold) || (style_.reverse && !want.reverse) ||
                     (want.fg < 0 && style_.fg >= 0) || (want.bg < 0 && style_.bg >= 0);
  if (reset) {
    out += caps_.sgr0;
    style_ = TermColor{};
  }
  if (want.bold && !style_.bold) out += caps_.bold;
  if (want.reverse && !style_.reverse) out += caps_.rev;
  if (want.fg >= 0 && want.fg != style_.fg && caps_.setaf) out += caps_.setaf(want.fg);
  if (want.bg >= 0 && want.bg != style_.bg && caps_.setab) out += caps_.setab(want.bg);
  style_ = want;
  style_known_ = true;
}

void Painter::ShowCursor(bool visible, std::string& out) {
  if (cursor_visible_ == (visible ? 1 : 0)) return;
  out += visible ? caps_.cnorm : caps_.civis;
  cursor_visible_ = visible ? 1 : 0;
}

// The cheapest way along row y from column `from` (0: not known) to `to`.
std::optional<std::string> Painter::Horizontal(int from, int to, int y, bool known_from) const {
  std::string best;
  bool have = false;
  if (known_from && from == to) return best;
  if (caps_.hpa) Shorter(best, have, caps_.hpa(to - 1));
  auto relative = [&](int start, const std::string& prefix) {
    const int n = to - start;
    if (n == 0) {
      Shorter(best, have, prefix);
    } else if (n > 0) {
      if (caps_.cuf) Shorter(best, have, prefix + caps_.cuf(n));
      if (!caps_.cuf1.empty()) Shorter(best, have, prefix + Repeat(caps_.cuf1, n));
      if (n <= kMaxRewrite && style_known_) {
        std::string same = prefix;
        bool ok = true;
        for (int x = start; x < to && ok; ++x) {
          const Shown& s = At(x, y);
          ok = s.known && style_of_[s.cell.attr & 0x7F] == style_;
          if (ok) same += glyph_[s.cell.ch];
        }
        if (ok) Shorter(best, have, same);
      }
    } else {
      if (caps_.cub) Shorter(best, have, prefix + caps_.cub(-n));
      if (!caps_.cub1.empty()) Shorter(best, have, prefix + Repeat(caps_.cub1, -n));
    }
  };
  if (known_from) relative(from, "");
  if (!caps_.cr.empty()) relative(1, caps_.cr);
  if (!have) return std::nullopt;
  return best;
}

void Painter::MoveTo(int x, int y, std::string& out) {
  if (cx_ == x && cy_ == y) return;
  std::string best = caps_.cup(y - 1, x - 1);
  if (cy_ > 0) {
    std::string vertical;
    bool have = false;
    const int n = y - cy_;
    if (n == 0) Shorter(vertical, have, "");
    if (caps_.vpa) Shorter(vertical, have, caps_.vpa(y - 1));
    if (n > 0) {
      if (caps_.cud) Shorter(vertical, have, caps_.cud(n));
      if (!caps_.cud1.empty()) Shorter(vertical, have, Repeat(caps_.cud1, n));
    } else if (n < 0) {
      if (caps_.cuu) Shorter(vertical, have, caps_.cuu(-n));
      if (!caps_.cuu1.empty()) Shorter(vertical, have, Repeat(caps_.cuu1, -n));
    }
    if (have) {
      // From a pending wrap (the column not known) only a carriage return
      // is sure, and it comes before any vertical motion.
      const std::string prefix = cx_ > 0 ? std::string() : caps_.cr;
      std::optional<std::string> horizontal;
      if (cx_ > 0 || !caps_.cr.empty()) horizontal = Horizontal(cx_ > 0 ? cx_ : 1, x, y, true);
      if (horizontal) {
        std::string candidate = prefix + vertical + *horizontal;
        if (candidate.size() < best.size()) best = std::move(candidate);
      }
    }
  }
  out += best;
  cx_ = x;
  cy_ = y;
}

void Painter::Notice(std::string& out) {
  out += caps_.sgr0;
  out += caps_.clear;
  style_ = TermColor{};
  style_known_ = true;
  const std::vector<std::string> lines = NoticeLines(w_, h_);
  for (std::size_t i = 0; i < lines.size(); ++i) out += caps_.cup(static_cast<int>(i), 0) + lines[i];
  ShowCursor(false, out);
  cx_ = cy_ = 0;
}

// Nothing of what the terminal was left in is taken for granted: another
// program (the shell after a stop) may have set a scrolling region, origin
// or insert mode, shown the cursor. Each is undone or sent again.
void Painter::Whole(std::string& out) {
  out += caps_.sgr0;
  if (caps_.csr) out += caps_.csr(0, h_ - 1);
  out += caps_.origin_reset;
  out += caps_.rmir;
  out += caps_.clear;
  style_ = TermColor{};
  style_known_ = true;
  cx_ = cy_ = 1;
  cursor_visible_ = -1;
  for (Shown& s : shown_) s.known = false;
}

void Painter::Put(int x, int y, const Cell& c, std::string& out) {
  MoveTo(x, y, out);
  SetStyle(style_of_[c.attr & 0x7F], out);
  out += glyph_[c.ch];
  At(x, y) = {c, true};
}

// The terminal's last cell where writing it would scroll (am without xenl):
// its character is written one column to the left, and the character that
// belongs there inserted before it, pushing it into the corner. Without a
// way to insert, the corner is left alone.
bool Painter::Corner(const Console& con, std::string& out) {
  const bool insert_mode = !caps_.smir.empty() && !caps_.rmir.empty();
  if (w_ < 2 || (caps_.ich1.empty() && !caps_.ich && !insert_mode)) return false;
  const int x = w_, y = h_;
  Put(x - 1, y, con.At(x, y), out);  // the cursor now waits at the margin
  At(x, y) = At(x - 1, y);
  cx_ = x;
  MoveTo(x - 1, y, out);
  const Cell& before = con.At(x - 1, y);
  SetStyle(style_of_[before.attr & 0x7F], out);
  if (insert_mode) {
    out += caps_.smir + glyph_[before.ch] + caps_.rmir;
  } else {
    out += caps_.ich1.empty() ? caps_.ich(1) : caps_.ich1;
    out += glyph_[before.ch];
  }
  At(x - 1, y) = {before, true};
  cx_ = x;
  return true;
}

// Whether the terminal shows model row `model_row` already, on row `shown_row`.
bool Painter::RowShown(const Console& con, int model_row, int shown_row) const {
  for (int x = 1; x <= Console::kCols; ++x) {
    const Shown& s = At(x, shown_row);
    if (!s.known || !(s.cell == con.At(x, model_row))) return false;
  }
  return true;
}

// A block of rows that moved up or down by one, as the table's rows do when
// it scrolls, is moved by the terminal itself within a scrolling region:
// only the row that came in is written then.
void Painter::Scroll(const Console& con, std::string& out) {
  if (!caps_.csr || caps_.ind.empty() || caps_.ri.empty()) return;
  const int rows = Rows();
  int top = 0, bottom = 0, dir = 0, saved = 0;  // the region, from 1, and the best move found
  for (const int d : {1, -1}) {  // 1: model row y stands on row y + 1 (the rows went up)
    int first = 0, gain = 0;
    for (int y = 1; y <= rows + 1; ++y) {
      const int from = y + d;
      if (y <= rows && from >= 1 && from <= rows && RowShown(con, y, from)) {
        if (first == 0) first = y;
        if (!RowShown(con, y, y)) ++gain;
        continue;
      }
      if (first != 0 && gain > saved) {  // rows first..y-1 moved
        saved = gain;
        dir = d;
        top = d > 0 ? first : first - 1;
        bottom = d > 0 ? y : y - 1;
      }
      first = gain = 0;
    }
  }
  if (saved < 3) return;  // a region costs about what a row or two of motions does
  // The row that comes in is blank in the colours in force: the default
  // ones, where the terminal is wider than the screen.
  if (w_ > Console::kCols) SetStyle(TermColor{}, out);
  out += caps_.csr(top - 1, bottom - 1);
  cx_ = cy_ = 0;  // where a region leaves the cursor is not defined
  MoveTo(1, dir > 0 ? bottom : top, out);
  out += dir > 0 ? caps_.ind : caps_.ri;
  out += caps_.csr(0, h_ - 1);
  cx_ = cy_ = 0;
  auto row = [this](int y) { return shown_.begin() + (y - 1) * Console::kCols; };
  if (dir > 0) {
    std::copy(row(top + 1), row(bottom + 1), row(top));
    std::fill(row(bottom), row(bottom + 1), Shown{});
  } else {
    std::copy_backward(row(top), row(bottom), row(bottom + 1));
    std::fill(row(top), row(top + 1), Shown{});
  }
}

void Painter::Frame(const Console& con, std::string& out) {
  if (too_small()) {
    if (!notice_up_) Notice(out);
    notice_up_ = true;
    valid_ = false;
    return;
  }
  notice_up_ = false;
  if (!valid_)
    Whole(out);
  else
    Scroll(con, out);
  valid_ = true;
  const int rows = Rows();
  // Writing the terminal's last cell would scroll it where the margin wraps at once.
  const bool corner_scrolls = caps_.auto_margin && !caps_.wrap_glitch;
  for (int y = 1; y <= rows; ++y)
    for (int x = 1; x <= Console::kCols; ++x) {
      const Cell& c = con.At(x, y);
      Shown& s = At(x, y);
      if (s.known && s.cell == c) continue;
      if (x == w_ && y == h_ && corner_scrolls) {
        Corner(con, out);
        continue;
      }
      Put(x, y, c, out);
      if (x < w_) {
        cx_ = x + 1;
      } else if (!caps_.auto_margin) {
        cx_ = x;  // stays at the margin
      } else if (caps_.wrap_glitch) {
        cx_ = 0;  // waits at the margin: only a carriage return is sure
      } else {
        cx_ = 1;
        ++cy_;
      }
    }

  // The cursor: where the model shows it; hidden, on the focus, for screen
  // readers and braille displays that follow it. Never on the terminal's
  // last cell, where a write would scroll it.
  const bool visible = con.CursorVisible() && con.CursorY() <= rows;
  int tx = con.CursorX(), ty = std::min(con.CursorY(), rows);
  const Console::Point focus = con.Focus();
  if (!visible && focus.x >= 1 && focus.x <= Console::kCols && focus.y >= 1 && focus.y <= rows) {
    tx = focus.x;
    ty = focus.y;
  }
  if (tx == w_ && ty == h_) tx = 1;
  MoveTo(tx, ty, out);
  ShowCursor(visible || !can_hide_cursor(), out);
}
