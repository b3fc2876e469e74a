/*
 * Draws the console model on a curses terminal, sending curses just the cells that differ from the
 * last frame. Init runs once curses is up and settles the colour count and the glyph table that
 * later drawing relies on. Present then compares the model with shown_ and passes changed cells to
 * PutCell, which joins glyph, attributes and colour pair. While valid_ is false, shown_ is not
 * believed and the whole frame is drawn again.
 */
#include "term/display.hpp"

#include <langinfo.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <sstream>

#include "core/cp866.hpp"
#include "screen/palette.hpp"
#include "term/terminfo.hpp"

namespace {

// DOS numbers colours blue=1, red=4; ANSI the other way round.
short Ansi(int dos) { return static_cast<short>(((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2)); }

}  // namespace

// Bit 7 of the attribute is ignored. Without colours fg and bg stay -1, and a background other
// than black or blue becomes reverse video.
TermColor ColorFor(std::uint8_t attr, int colors) {
  int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  TermColor c;
  if (colors <= 0) {
    c.reverse = bg != BLACK && bg != BLUE;
    return c;
  }
  // The light grey of 8- and 16-colour palettes is near-white in Konsole and
  // GNOME Terminal (#E5E5E5 ... #FCFCFC): white on it cannot be read there.
  if (colors < 256 && bg == LIGHTGRAY && fg == WHITE) fg = BLACK;
  if (colors >= 256) {
    c.fg = kVga256[static_cast<std::size_t>(fg)];
    c.bg = kVga256[static_cast<std::size_t>(bg)];
  } else if (colors >= 16) {
    // The bright colours themselves: GNOME Terminal no longer shows bold as bright.
    c.fg = static_cast<short>(Ansi(fg & 7) + (fg & 8));
    c.bg = Ansi(bg);
  } else {
    c.fg = Ansi(fg & 7);
    c.bg = Ansi(bg);
    // Eight colours have no bright half, so bold carries the bright bit: yellow, 14, becomes
    // colour 3 in bold.
    c.bold = (fg & 8) != 0;
  }
  return c;
}

std::vector<std::string> NoticeLines(int w, int h) {
  char first[96];
  std::snprintf(first, sizeof first, "staffcards needs a terminal of at least %dx%d; this one is %dx%d.", kMinCols,
                kMinRows, w, h);
  std::vector<std::string> out;
  // Leaving here also keeps the cutting loop below finite: at width 0 it would erase nothing from
  // the word each time round.
  if (w <= 0 || h <= 0) return out;
  for (const std::string& text : {std::string(first), std::string("Enlarge the window to go on.")}) {
    std::istringstream words(text);
    std::string word, line;
    while (words >> word) {
      // At width 8 "staffcards" gives a line "staffcar", and the remaining "ds" starts the next,
      // where "needs" still fits. Bytes serve as columns because the text is plain ASCII.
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

// Corners, junctions and the other box-drawing characters not picked out below all become '+'.
wchar_t AsciiFallback(char32_t u) {
  if (u >= 0x2500 && u <= 0x257F) {
    if (u == 0x2500 || u == 0x2501) return L'-';
    if (u == 0x2550) return L'=';
    if (u == 0x2502 || u == 0x2503 || u == 0x2551) return L'|';
    return L'+';
  }
  if (u >= 0x2580 && u <= 0x2593) return L'#';
  if (u == 0x00A0) return L' ';
  return L'?';
}

void Display::Init() {
  // A count of 0 makes PairFor return pair 0 and ColorFor fall back on reverse video.
  colors_ = has_colors() && start_color() == OK ? COLORS : 0;
  // Without a way to hide the cursor (xterm-color), it waits in a corner
  // that only ever holds a blank.
  can_hide_cursor_ = Cap("civis") != nullptr;
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  for (int b = 0; b < 256; ++b) {
    const char32_t u = cp866::ToUnicode(static_cast<std::uint8_t>(b));
    const bool ok = utf8 || cp866::LocaleEncodes(u);
    glyph_[static_cast<std::size_t>(b)] = ok ? static_cast<wchar_t>(u) : AsciiFallback(u);
  }
}

// Pairs are made when an attribute is first drawn. Pair 0 is curses' own default and is not handed
// out here, so 0 in pair_of_ can mean "not made yet". Once the pairs run out, new attributes get
// the default colours.
short Display::PairFor(std::uint8_t attr) {
  if (colors_ <= 0) return 0;
  // Bit 7 is dropped to keep the index within the 128 entries of pair_of_.
  attr &= 0x7F;
  if (pair_of_[attr] != 0) return pair_of_[attr];
  if (next_pair_ >= COLOR_PAIRS) return 0;
  const TermColor c = ColorFor(attr, colors_);
  init_pair(next_pair_, c.fg, c.bg);
  pair_of_[attr] = next_pair_;
  return next_pair_++;
}

void Display::PutCell(int x, int y, const Cell& c) {
  const TermColor tc = ColorFor(c.attr, colors_);
  attr_t a = A_NORMAL;
  if (tc.bold) a |= A_BOLD;
  if (tc.reverse) a |= A_REVERSE;
  const wchar_t wch[2] = {glyph_[c.ch], L'\0'};
  cchar_t cc;
  setcchar(&cc, wch, a, PairFor(c.attr), nullptr);
  // add_wchnstr, unlike add_wch, also draws the bottom-right cell.
  mvadd_wchnstr(y - 1, x - 1, &cc, 1);
}

void Display::Notice(int w, int h) {
  erase();
  attrset(A_NORMAL);
  const std::vector<std::string> lines = NoticeLines(w, h);
  for (std::size_t i = 0; i < lines.size(); ++i) mvaddnstr(static_cast<int>(i), 0, lines[i].c_str(), w);
  curs_set(0);
  refresh();
}

void Display::Present(const Console& con) {
  int h, w;
  getmaxyx(stdscr, h, w);
  if (w < kMinCols || h < kMinRows) {
    too_small_ = true;
    // The notice erases the screen, so the first frame after the terminal has grown must be whole.
    valid_ = false;
    Notice(w, h);
    return;
  }
  too_small_ = false;
  if (!valid_) erase();  // a resize or the first frame: nothing stray beside the screen
  // A terminal with fewer rows than the model shows the top ones. Sizes are not compared between
  // frames, so a resize from one sufficient size to another needs Invalidate first.
  const int rows = std::min(h, Console::kRows);
  for (int y = 1; y <= rows; ++y)
    for (int x = 1; x <= Console::kCols; ++x) {
      const std::size_t i = static_cast<std::size_t>((y - 1) * Console::kCols + (x - 1));
      const Cell& c = con.cells()[i];
      if (valid_ && shown_[i] == c) continue;
      PutCell(x, y, c);
      shown_[i] = c;
    }
  valid_ = true;
  // A cursor on a row that is cut off counts as hidden. Where hiding works, it is still moved to
  // its column on the last row shown.
  const bool visible = con.CursorVisible() && con.wherey() <= rows;
  if (visible || can_hide_cursor_)
    move(std::min(con.wherey(), rows) - 1, con.wherex() - 1);
  else
    move(rows - 1, Console::kCols - 1);
  curs_set(visible ? 1 : 0);
  refresh();
}
