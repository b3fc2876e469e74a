// The painter against a recorded terminal: terminfo entries of different
// shapes (with and without a scrolling region, column addressing, automatic
// margins that wrap at once, insertion) whose capabilities send tokens that
// a small terminal here carries out as the terminal would. After each frame
// that terminal must show the console model, cell for cell, with nothing
// scrolled away and the cursor where the model wants it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "scratch_dir.hpp"
#include "screen/box.hpp"
#include "screen/console.hpp"
#include "screen/frame.hpp"
#include "term/painter.hpp"
#include "term/terminal.hpp"

namespace {

// What the entries send, as short as a real terminal's bytes are, so that
// the painter weighs its motions as it would there: a capability without
// parameters is one control byte, one with parameters \x01 LETTER ARGS \x02
// (cup as "\x01P4;7\x02", as long as CSI 4;7H). The screen's glyphs are
// their own bytes, the control bytes written as \x03 and a letter.
constexpr struct {
  char byte;
  const char* name;
} kPlain[] = {{'\x05', "clear"}, {'\x06', "sgr0"}, {'\x07', "bold"}, {'\x08', "rev"},  {'\x0b', "civis"},
              {'\x0c', "cnorm"}, {'\x0e', "cr"},   {'\x0f', "cuf1"}, {'\x10', "cub1"}, {'\x11', "cud1"},
              {'\x12', "cuu1"},  {'\x13', "ind"},  {'\x14', "ri"},   {'\x15', "ich1"}, {'\x16', "smir"},
              {'\x17', "rmir"}};
std::string Tok(const std::string& name, std::vector<int> args = {}) {
  for (const auto& p : kPlain)
    if (name == p.name) return std::string(1, p.byte);
  std::string t = "\x01" + name;
  for (std::size_t i = 0; i < args.size(); ++i) t += (i ? ";" : "") + std::to_string(args[i]);
  return t + "\x02";
}

std::array<std::string, 256> Glyphs() {
  std::array<std::string, 256> g;
  for (int b = 0; b < 256; ++b)
    g[static_cast<std::size_t>(b)] = b < 0x20 ? std::string{'\x03', static_cast<char>('@' + b)}
                                              : std::string(1, static_cast<char>(b));
  return g;
}

// Which capabilities an entry has.
struct Shape {
  const char* name;
  bool am, xenl, csr, hpa, relative, ich1, smir, ich;
};

TermCaps CapsFor(const Shape& s) {
  TermCaps c;
  c.clear = Tok("clear");
  c.sgr0 = Tok("sgr0");
  c.bold = Tok("bold");
  c.rev = Tok("rev");
  c.civis = Tok("civis");
  c.cnorm = Tok("cnorm");
  c.cr = Tok("cr");
  c.cup = [](int r, int col) { return Tok("P", {r, col}); };
  c.setaf = [](int n) { return Tok("F", {n}); };
  c.setab = [](int n) { return Tok("B", {n}); };
  if (s.relative) {
    c.cuf1 = Tok("cuf1");
    c.cub1 = Tok("cub1");
    c.cud1 = Tok("cud1");
    c.cuu1 = Tok("cuu1");
    c.cuf = [](int n) { return Tok("R", {n}); };
    c.cub = [](int n) { return Tok("L", {n}); };
  }
  if (s.hpa) {
    c.hpa = [](int n) { return Tok("H", {n}); };
    c.vpa = [](int n) { return Tok("V", {n}); };
  }
  if (s.csr) {
    c.csr = [](int t, int b) { return Tok("S", {t, b}); };
    c.ind = Tok("ind");
    c.ri = Tok("ri");
  }
  if (s.ich1) c.ich1 = Tok("ich1");
  if (s.ich) c.ich = [](int n) { return Tok("I", {n}); };
  if (s.smir) {
    c.smir = Tok("smir");
    c.rmir = Tok("rmir");
  }
  c.auto_margin = s.am;
  c.wrap_glitch = s.xenl;
  c.colors = 16;
  return c;
}

// The terminal: cells of a byte and the colours in force when it was
// written, a cursor (from 0, as terminfo counts), a pending wrap where the
// entry has xenl, a scrolling region, insert mode.
class Recorded {
 public:
  struct Cell {
    char ch = ' ';
    TermColor style;
    bool operator==(const Cell&) const = default;
  };
  Recorded(int w, int h, bool am, bool xenl) : w_(w), h_(h), am_(am), xenl_(xenl), bottom_(h - 1) { Blank(); }

  void Play(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char b = bytes[i];
      if (b == '\x03') {
        ASSERT_LT(i + 1, bytes.size());
        Char(static_cast<char>(bytes[++i] - '@'));
      } else if (b == '\x01') {
        const std::size_t end = bytes.find('\x02', i);
        ASSERT_NE(end, std::string::npos);
        Cap(bytes.substr(i + 1, end - i - 1));
        i = end;
      } else if (static_cast<unsigned char>(b) < 0x20) {
        const auto* p = std::find_if(std::begin(kPlain), std::end(kPlain), [&](const auto& k) { return k.byte == b; });
        ASSERT_NE(p, std::end(kPlain)) << int(b);
        Cap(p->name);
      } else {
        Char(b);
      }
    }
  }
  const Cell& At(int x, int y) const { return cells_[static_cast<std::size_t>(y * w_ + x)]; }
  int x() const { return x_; }
  int y() const { return y_; }
  bool visible() const { return visible_; }
  int scrolled_by_writing() const { return wrapped_scrolls_; }
  bool insert_mode() const { return insert_; }

 private:
  void Blank() { cells_.assign(static_cast<std::size_t>(w_ * h_), Cell{' ', style_}); }
  Cell& Ref(int x, int y) { return cells_[static_cast<std::size_t>(y * w_ + x)]; }
  void ScrollUp(int top, int bottom) {
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < w_; ++x) Ref(x, y) = Ref(x, y + 1);
    for (int x = 0; x < w_; ++x) Ref(x, bottom) = Cell{' ', style_};
  }
  void ScrollDown(int top, int bottom) {
    for (int y = bottom; y > top; --y)
      for (int x = 0; x < w_; ++x) Ref(x, y) = Ref(x, y - 1);
    for (int x = 0; x < w_; ++x) Ref(x, top) = Cell{' ', style_};
  }
  void LineFeed(bool by_writing) {
    if (y_ == bottom_) {
      ScrollUp(top_, bottom_);
      if (by_writing) ++wrapped_scrolls_;
    } else if (y_ < h_ - 1) {
      ++y_;
    }
  }
  void InsertBlanks(int n) {
    for (int x = w_ - 1; x >= x_ + n; --x) Ref(x, y_) = Ref(x - n, y_);
    for (int x = x_; x < x_ + n && x < w_; ++x) Ref(x, y_) = Cell{' ', style_};
  }
  void Char(char ch) {
    if (pending_) {
      x_ = 0;
      LineFeed(true);
      pending_ = false;
    }
    if (insert_) InsertBlanks(1);
    Ref(x_, y_) = Cell{ch, style_};
    if (x_ < w_ - 1) {
      ++x_;
    } else if (am_ && xenl_) {
      pending_ = true;
    } else if (am_) {
      x_ = 0;
      LineFeed(true);
    }
  }
  void Cap(const std::string& token) {
    // "cup" or "P4;7": the name, then the numbers
    std::string name = token;
    std::vector<int> args;
    if (token.size() == 1 || std::isdigit(static_cast<unsigned char>(token[1]))) {
      name = token.substr(0, 1);
      for (std::size_t at = 1; at < token.size();) {
        std::size_t used = 0;
        args.push_back(std::stoi(token.substr(at), &used));
        at += used + 1;
      }
    }
    const auto arg = [&](std::size_t i) { return args.at(i - 1); };
    const auto clamp = [&] {
      x_ = std::clamp(x_, 0, w_ - 1);
      y_ = std::clamp(y_, 0, h_ - 1);
    };
    if (name != "F" && name != "B" && name != "sgr0" && name != "bold" && name != "rev" &&
        name != "civis" && name != "cnorm" && name != "smir" && name != "rmir")
      pending_ = false;  // any motion ends a pending wrap
    if (name == "clear") {
      Blank();
      x_ = y_ = 0;
    } else if (name == "sgr0") {
      style_ = TermColor{};
    } else if (name == "bold") {
      style_.bold = true;
    } else if (name == "rev") {
      style_.reverse = true;
    } else if (name == "F") {
      style_.fg = arg(1);
    } else if (name == "B") {
      style_.bg = arg(1);
    } else if (name == "civis" || name == "cnorm") {
      visible_ = name == "cnorm";
    } else if (name == "P") {
      y_ = arg(1);
      x_ = arg(2);
    } else if (name == "H") {
      x_ = arg(1);
    } else if (name == "V") {
      y_ = arg(1);
    } else if (name == "cr") {
      x_ = 0;
    } else if (name == "cuf1" || name == "R") {
      x_ += name == "R" ? arg(1) : 1;
    } else if (name == "cub1" || name == "L") {
      x_ -= name == "L" ? arg(1) : 1;
    } else if (name == "cud1") {
      LineFeed(false);  // a line feed, as most entries' cud1 is: it scrolls at the region's bottom
    } else if (name == "cuu1") {
      if (y_ != top_) --y_;  // stops at the region's top
    } else if (name == "S") {
      top_ = arg(1);
      bottom_ = arg(2);
      x_ = y_ = 0;
    } else if (name == "ind") {
      LineFeed(false);
    } else if (name == "ri") {
      if (y_ == top_) ScrollDown(top_, bottom_);
      else if (y_ > 0) --y_;
    } else if (name == "ich1" || name == "I") {
      InsertBlanks(name == "I" ? arg(1) : 1);
    } else if (name == "smir" || name == "rmir") {
      insert_ = name == "smir";
    } else {
      ADD_FAILURE() << "unknown capability " << name;
    }
    clamp();
  }

  int w_, h_;
  bool am_, xenl_;
  std::vector<Cell> cells_;
  TermColor style_;
  int x_ = 0, y_ = 0, top_ = 0, bottom_;
  bool pending_ = false, insert_ = false, visible_ = true;
  int wrapped_scrolls_ = 0;
};

constexpr Shape kShapes[] = {
    // name                     am     xenl   csr    hpa    rel    ich1   smir   ich
    {"xterm-like",              true,  true,  true,  true,  true,  true,  true,  true},
    {"vt100-like, no hpa",      true,  true,  true,  false, true,  false, false, false},
    {"cup alone, no margin",    false, false, false, false, false, false, false, false},
    {"wraps at once, ich1",     true,  false, true,  true,  true,  true,  false, false},
    {"wraps at once, smir",     true,  false, false, false, true,  false, true,  false},
    {"wraps at once, ich",      true,  false, true,  false, true,  false, false, true},
    {"wraps at once, no insert", true, false, true,  true,  true,  false, false, false},
};

bool CanInsert(const Shape& s) { return s.ich1 || s.smir || s.ich; }

// The model's screen: a bar, a frame of box lines on the blue screen, and a
// different text in each row.
void Paint(Console& con) {
  ResetScreen(con);
  DrawFrame(con, 1, 2, Console::kCols, 24);
  con.SetColors(BLACK, LIGHTGRAY);
  con.Clear(1, 1, Console::kCols, 1);
  con.MoveTo(3, 1);
  con.Write("File  Edit  Find");
  con.SetColors(WHITE, BLUE);
  for (int y = 3; y <= 23; ++y) {  // rows that differ, as the table's do
    con.MoveTo(2, y);
    con.Write("employee " + std::to_string(y * 7919 % 1000));
  }
}

void Put(Console& con, int x, int y, char ch, int fg, int bg) {
  con.MoveTo(x, y);
  con.SetColors(fg, bg);
  con.Write(std::string(1, ch));
}

void ExpectShows(const Recorded& t, const Console& con, const Painter& p, const Shape& s, int w, int h, int step) {
  SCOPED_TRACE(testing::Message() << "step " << step << ", " << w << "x" << h);
  const int rows = std::min(h, Console::kRows);
  const bool corner_left = s.am && !s.xenl && !CanInsert(s) && w == Console::kCols;
  int wrong = 0;
  for (int y = 1; y <= rows; ++y)
    for (int x = 1; x <= Console::kCols; ++x) {
      if (corner_left && x == w && y == h) continue;  // no way to fill it but by scrolling
      const Cell& want = con.At(x, y);
      const Recorded::Cell& got = t.At(x - 1, y - 1);
      const TermColor style = ColorFor(want.attr, 16);
      if (got.ch != static_cast<char>(want.ch) || !(got.style == style)) {
        if (++wrong <= 3) ADD_FAILURE() << "cell " << x << "," << y;
      }
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(t.scrolled_by_writing(), 0) << "a write scrolled the terminal";
  EXPECT_FALSE(t.insert_mode());
  EXPECT_FALSE(t.visible());  // hidden, on the focus
  EXPECT_EQ(t.x() + 1, con.Focus().x);
  EXPECT_EQ(t.y() + 1, con.Focus().y);
  (void)p;
}

}  // namespace

TEST(Painter, EveryShapeOfTerminalShowsTheModel) {
  for (const Shape& shape : kShapes) {
    for (const auto& [w, h] : {std::pair{80, 25}, std::pair{80, 24}, std::pair{100, 30}}) {
      SCOPED_TRACE(shape.name);
      Console con;
      Painter p(CapsFor(shape), Glyphs());
      p.Resize(w, h);
      Recorded t(w, h, shape.am, shape.xenl);
      std::string out;
      Paint(con);
      const int last = std::min(h, Console::kRows);
      Put(con, 1, last, 'a', WHITE, GREEN);
      Put(con, Console::kCols, last, 'z', BLACK, LIGHTGRAY);
      Put(con, Console::kCols - 1, last, 'y', WHITE, BLUE);
      con.SetCursorType(0x20, 0);
      con.SetFocus({2, 5});
      p.Frame(con, out);
      t.Play(out);
      ExpectShows(t, con, p, shape, w, h, 1);

      // Rows 5 to 22 move up by one, a new one comes in; the corner changes.
      std::array<std::array<Cell, Console::kCols>, 18> rows{};
      for (int y = 6; y <= 22; ++y)
        for (int x = 1; x <= Console::kCols; ++x) rows[static_cast<std::size_t>(y - 6)][static_cast<std::size_t>(x - 1)] = con.At(x, y);
      for (int y = 5; y <= 21; ++y)
        for (int x = 1; x <= Console::kCols; ++x) {
          const Cell& c = rows[static_cast<std::size_t>(y - 5)][static_cast<std::size_t>(x - 1)];
          Put(con, x, y, static_cast<char>(c.ch), c.fg(), c.bg());
        }
      for (int x = 2; x <= 31; ++x) Put(con, x, 22, static_cast<char>('A' + x % 26), WHITE, BLUE);
      Put(con, Console::kCols, last, 'q', WHITE, GREEN);
      con.SetFocus({2, 22});
      out.clear();
      p.Frame(con, out);
      t.Play(out);
      ExpectShows(t, con, p, shape, w, h, 2);
    }
  }
}

// A terminal handed back after a stop may have been left anything by the
// shell: the frame after it undoes a scrolling region and insert mode, and
// hides the cursor again.
TEST(Painter, AFrameAfterAStopTakesNothingForGranted) {
  const Shape& shape = kShapes[0];
  Console con;
  Painter p(CapsFor(shape), Glyphs());
  p.Resize(80, 25);
  Paint(con);
  con.SetCursorType(0x20, 0);
  con.SetFocus({2, 5});
  std::string out;
  p.Frame(con, out);
  // Stopped: the terminal was given its cursor back, then another program
  // set a region of rows 3 to 12 and insert mode.
  out = Tok("cnorm") + Tok("S", {2, 11}) + Tok("smir");
  p.Invalidate();
  p.Frame(con, out);
  Recorded t(80, 25, shape.am, shape.xenl);
  t.Play(out);
  ExpectShows(t, con, p, shape, 80, 25, 1);
}

// Terminals whose colours are RGB values get the palette's own: blue as
// 0x0000AA (lifted past the numbers a direct256 entry keeps for its
// palette), never the palette index read as a colour.
TEST(Painter, DirectColourTerminalsGetRgbValues) {
  for (const char* term : {"xterm-direct", "xterm-direct256", "xterm-direct16"}) {
    SCOPED_TRACE(term);
    const std::optional<TermCaps> caps = CapsOf(term);
    ASSERT_TRUE(caps) << "no terminfo entry " << term << " (Debian's ncurses-term)";
    EXPECT_TRUE(caps->direct);
    Console con;
    Painter p(*caps, Glyphs());
    p.Resize(80, 25);
    ResetScreen(con);  // light grey on blue
    std::string out;
    p.Frame(con, out);
    // 0x0001AA and 0xAAAAAA, as the entries spell RGB: 48:2::R:G:B
    EXPECT_NE(out.find("\x1b[48:2::0:1:170m"), std::string::npos);
    EXPECT_NE(out.find("\x1b[38:2::170:170:170m"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[44m"), std::string::npos);
    EXPECT_EQ(out.find("48:2::0:0:"), std::string::npos);
  }
}

// An entry that counts colours but has no way to set them is drawn as one
// without colours: the highlight in reverse video, never invisible.
TEST(Painter, ColoursThatCannotBeSetAreNone) {
  ScratchDir info;
  std::ofstream(info.path() + "/src") << "nosetcolor|counts colours but cannot set them,\n"
                                         "\tcolors#8, pairs#64, cup=\\E[%i%p1%d;%p2%dH, clear=\\E[H\\E[2J,\n"
                                         "\trev=\\E[7m, bold=\\E[1m, sgr0=\\E[m,\n";
  ASSERT_EQ(std::system(("tic -o '" + info.path() + "' '" + info.path() + "/src'").c_str()), 0);
  const char* old = std::getenv("TERMINFO");
  const std::string kept = old ? old : "";
  ::setenv("TERMINFO", info.path().c_str(), 1);
  const std::optional<TermCaps> caps = CapsOf("nosetcolor");
  if (old) ::setenv("TERMINFO", kept.c_str(), 1);
  else ::unsetenv("TERMINFO");
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->colors, 0);
  Console con;
  con.SetColors(WHITE, BLACK);  // a highlighted row
  con.Clear(1, 5, Console::kCols, 5);
  Painter p(*caps, Glyphs());
  p.Resize(80, 25);
  std::string out;
  p.Frame(con, out);
  EXPECT_NE(out.find("\x1b[7m"), std::string::npos);
}
