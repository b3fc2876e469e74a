// Where the terminal's cursor stands (screen readers and braille displays
// follow it), drawing without colours, and the whole screen again after
// every size change.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "pty.hpp"

namespace e2e {
namespace {

std::string CursorAt(Tmux& t) {
  t.Settle();
  return t.Display("#{cursor_x},#{cursor_y}");  // from 0
}

// Whatever the terminal can do with its cursor, it stands on the highlight:
// the table row's first letter, the bar item's, the drop-down item's; the
// message's text; the detail card's title. Where the typing goes in a line.
TEST(Focus, TheCursorStandsOnWhatIsHighlighted) {
  for (const char* term : {"tmux-256color", "xterm-color", "vt100"}) {
    SCOPED_TRACE(term);
    Tmux::Options o = Utf8();
    o.command = std::string("TERM=") + term + " exec " + STAFFCARDS_BIN;
    Tmux t(o);
    t.Settle(Started);
    EXPECT_EQ(CursorAt(t), "1,4");  // the empty table's first row
    OpenFixture(t);
    EXPECT_EQ(CursorAt(t), "1,4");
    // The table: top, the bottom row, a scroll step, and back.
    t.Keys(std::vector<std::string>(17, "Down"));
    EXPECT_EQ(CursorAt(t), "1,21");  // row 22, the last of the 18
    t.Keys({"Down"});
    EXPECT_EQ(CursorAt(t), "1,21");  // scrolled: the highlight stays on the bottom row
    t.Keys(std::vector<std::string>(17, "Up"));
    EXPECT_EQ(CursorAt(t), "1,4");
    t.Keys({"Up"});
    EXPECT_EQ(CursorAt(t), "1,4");  // scrolled back
    t.Keys({"Down"});
    EXPECT_EQ(CursorAt(t), "1,5");
    // The bar: "Файл" 3-6, "Сотрудник" 9-17, "Поиск по" 20-27, "Сортировка по" 30-42.
    t.Keys({"F10"});
    for (const char* at : {"2,0", "8,0", "19,0", "29,0"}) {
      EXPECT_EQ(CursorAt(t), at);
      t.Keys({"Right"});
    }
    // "Файл"'s drop-down: its four items from column 4, rows 3 to 6.
    t.Keys({"Enter"});
    for (const char* at : {"3,2", "3,3", "3,4", "3,5"}) {
      EXPECT_EQ(CursorAt(t), at);
      t.Keys({"Down"});
    }
    EXPECT_EQ(CursorAt(t), "3,2");  // round to the first
    t.Keys({"Down", "Enter"});
    t.Literal("nosuchfile");
    EXPECT_EQ(CursorAt(t), "39,10");  // the prompt's input from column 30, after the name
    t.Keys({"Enter"});
    EXPECT_EQ(CursorAt(t), "27,11");  // "Ошибка: Файл не найден!" from column 28
    t.Keys({"Space"});
    EXPECT_EQ(CursorAt(t), "1,5");  // back on the highlighted row
    t.Keys({"Enter"});
    EXPECT_EQ(CursorAt(t), "14,3");  // the card's title from column 15, row 4
    t.Keys({"Space", "F10", "Right", "Enter", "Enter"});
    EXPECT_EQ(CursorAt(t), "21,5");  // the entry form: where the name is typed
  }
}

bool Reversed(const TermScreen& s, int x1, int x2, int y) {
  for (int x = x1; x <= x2; ++x)
    if (!s.At(x, y).reverse) return false;
  return true;
}

// NO_COLOR set and not empty: the terminal's own colours, the highlights in
// reverse video; the same texts in the same places.
TEST(Focus, NoColorDrawsInTheTerminalsOwnColours) {
  Tmux coloured(Utf8());
  OpenFixture(coloured);
  const TermScreen want = coloured.Settle();

  Tmux::Options o = Utf8();
  o.env.push_back("NO_COLOR=1");
  Tmux t(o);
  OpenFixture(t);
  TermScreen s = t.Settle();
  for (int y = 1; y <= 25; ++y) {
    EXPECT_EQ(s.Row(y), want.Row(y)) << "row " << y;
    for (int x = 1; x <= 80; ++x) {
      ASSERT_EQ(s.At(x, y).fg, -1) << x << "," << y;
      ASSERT_EQ(s.At(x, y).bg, -1) << x << "," << y;
    }
  }
  EXPECT_TRUE(Reversed(s, 2, 31, 5));  // the table's highlight
  EXPECT_FALSE(s.At(2, 6).reverse);
  EXPECT_FALSE(s.At(2, 6).bold);
  EXPECT_TRUE(s.At(3, 1).bold);  // the bar
  t.Keys({"F10", "Enter"});
  s = t.Settle();
  EXPECT_TRUE(Reversed(s, 2, 7, 1));   // " Файл "
  EXPECT_TRUE(Reversed(s, 3, 13, 3));  // " Новый " up to the frame
  EXPECT_FALSE(s.At(3, 4).reverse);
  EXPECT_TRUE(s.At(4, 4).bold);  // "Открыть", readable in bold
}

TEST(Focus, AnEmptyNoColorKeepsTheColours) {
  Tmux::Options o = Utf8();
  o.env.push_back("NO_COLOR=");
  Tmux t(o);
  OpenFixture(t);
  const TermScreen s = t.Settle();
  EXPECT_TRUE(All(s, 2, 5, 31, 5, kWhiteOnBlack));
  EXPECT_TRUE(All(s, 2, 6, 30, 6, kWhiteOnBlue));
}

// Shrinking to 80x24 where the cursor stood on row 25 makes the emulator
// scroll; the program then draws the whole screen again.
TEST(Resize, TheMenuBarStaysOnRowOneAt80x24) {
  // The backgrounds as each palette numbers them: light grey and blue.
  const struct {
    const char* term;
    int grey, blue;
  } terms[] = {{"tmux-256color", 248, 19}, {"xterm-color", 7, 4}};
  for (const auto& [term, grey, blue] : terms) {
    SCOPED_TRACE(term);
    Tmux::Options o = Utf8();
    o.command = std::string("TERM=") + term + " exec " + STAFFCARDS_BIN;
    Tmux t(o);
    t.Settle(Started);
    t.Resize(80, 24);
    TermScreen s = t.Settle();
    EXPECT_NE(s.Row(1).find("Файл"), std::string::npos) << s.Row(1);
    EXPECT_EQ(s.Row(24, 1, 1), "╚");
    t.Resize(80, 25);
    s = t.Settle();
    EXPECT_NE(s.Row(1).find("Сортировка по"), std::string::npos) << s.Row(1);
    for (int x = 1; x <= 80; ++x) {
      EXPECT_EQ(s.At(x, 1).bg, grey) << x;
      EXPECT_EQ(s.At(x, 25).bg, blue) << x;
    }
  }
}

// What the terminal shows after the program sent only what changed (moves,
// scrolled regions, colours left in force) is what a whole repaint shows.
TEST(Resize, OnlyWhatChangedAddsUpToTheWholeScreen) {
  const std::vector<std::vector<std::string>> steps = {
      {"Down", "Down", "Down"},
      std::vector<std::string>(20, "Down"),  // the table scrolls
      {"Down", "Down", "Up"},
      std::vector<std::string>(21, "Up"),
      {"Enter"},  // the card over the table
      {"Escape", "F10", "Right", "Right", "Enter", "Down"},
      {"Escape", "Escape", "F10", "Left", "Enter", "Enter"},  // sorted by name
  };
  for (const char* term : {"tmux-256color", "xterm", "vt100"}) {
    SCOPED_TRACE(term);
    Tmux::Options o = Utf8();
    o.command = std::string("TERM=") + term + " exec " + STAFFCARDS_BIN;
    Tmux t(o);
    OpenFixture(t);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "after step " << i);
      t.Keys(steps[i]);
      const TermScreen sent = t.Settle();
      t.Resize(81, 25);  // any size change repaints it all
      t.Settle();
      t.Resize(80, 25);
      const TermScreen whole = t.Settle();
      for (int y = 1; y <= 25; ++y) EXPECT_EQ(sent.Row(y), whole.Row(y)) << "row " << y;
      EXPECT_TRUE(sent == whole) << "the same letters, other colours";
    }
  }
}

// On a pty with TERM=xterm-256color and NO_COLOR=1: no colour is ever
// sent, and the highlights are in reverse video.
TEST(Focus, NoColorSendsNoColourEscape) {
  Pty p({"NO_COLOR=1"});
  ASSERT_TRUE(p.WaitFor("\xe2\x95\x9d"));
  p.Write("\x1b[21~\r");  // F10 Enter: the bar's and a drop-down's highlights
  ASSERT_TRUE(p.WaitIdle());
  // Every SGR sequence, parameter by parameter: no colour among them.
  const std::string& out = p.seen();
  int sgrs = 0;
  bool reverse = false, bold = false;
  for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    const std::size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || out[end] != 'm') continue;
    ++sgrs;
    std::stringstream params(out.substr(at + 2, end - at - 2));
    for (std::string p; std::getline(params, p, ';');) {
      const int v = p.empty() ? 0 : std::stoi(p);
      EXPECT_FALSE((v >= 30 && v <= 49) || (v >= 90 && v <= 107)) << "colour " << v;
      reverse |= v == 7;
      bold |= v == 1;
    }
  }
  EXPECT_GT(sgrs, 0);
  EXPECT_TRUE(reverse);  // the highlights
  EXPECT_TRUE(bold);     // the boxes and the bar
}

// On a pty, as an emulator resizes: every new size clears the screen and
// sends every row again, not only what the program believes changed.
TEST(Resize, EverySizeChangeClearsAndRepaintsEverything) {
  Pty p;
  ASSERT_TRUE(p.WaitFor("\xe2\x95\x9d"));  // the frame's last corner
  ASSERT_TRUE(p.Quiet());
  const std::string clear = "\x1b[H\x1b[2J";  // xterm-256color's clear
  const struct {
    int w, h;
  } sizes[] = {{100, 30}, {80, 24}, {81, 25}, {80, 25}};
  for (const auto& z : sizes) {
    SCOPED_TRACE(testing::Message() << z.w << "x" << z.h);
    p.Forget();
    p.Resize(z.w, z.h);
    ASSERT_TRUE(p.WaitFor("\xe2\x95\x9d"));
    ASSERT_TRUE(p.Quiet());
    const std::string& out = p.seen();
    ASSERT_NE(out.find(clear), std::string::npos);
    const std::string after = out.substr(out.find(clear));
    auto count = [&](const std::string& glyph) {
      int n = 0;
      for (std::size_t at = after.find(glyph); at != std::string::npos; at = after.find(glyph, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("║"), 2 + 2 * 19);  // both sides of the heads' row 3 and of rows 5 to 23
    EXPECT_NE(after.find("Сортировка по"), std::string::npos);
    EXPECT_EQ(count("╚"), 1);
  }
}

// Stopped from outside (Ctrl+Z is a key of its own), the program gives the
// terminal back; continued, it takes it again and draws everything anew.
// Here the program leads its session, so the kernel lets the stop pass and
// it continues at once, as a program whose shell is gone does.
TEST(Resize, AStopGivesTheTerminalBackAndTheContinueRepaints) {
  Pty p;
  ASSERT_TRUE(p.WaitFor("\xe2\x95\x9d"));
  ASSERT_TRUE(p.Quiet());
  p.Forget();
  ASSERT_EQ(::kill(p.pid(), SIGTSTP), 0);
  ASSERT_TRUE(p.WaitFor("\x1b[?1049l"));
  ::kill(p.pid(), SIGCONT);
  ASSERT_TRUE(p.WaitFor("\xe2\x95\x9d"));
  ASSERT_TRUE(p.Quiet());
  const std::string& out = p.seen();
  const std::size_t back = out.find("\x1b[?1049l"), again = out.find("\x1b[?1049h"), clear = out.find("\x1b[H\x1b[2J");
  ASSERT_NE(back, std::string::npos);  // xterm's way back to the shell's screen
  ASSERT_NE(again, std::string::npos);
  ASSERT_NE(clear, std::string::npos);
  EXPECT_LT(back, again);
  EXPECT_LT(again, clear);
  EXPECT_NE(out.find("Сортировка по", clear), std::string::npos);
  // Nothing the shell may have left is taken for granted: the region is the
  // whole screen again and the cursor hidden again, before the screen.
  const std::size_t region = out.find("\x1b[1;25r", again), hidden = out.find("\x1b[?25l", again);
  EXPECT_LT(region, clear);
  EXPECT_NE(hidden, std::string::npos);
  p.Write("\x1b");
  const int status = p.WaitExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Stopped from outside and brought back with fg from an interactive shell
// that set a scrolling region meanwhile: the whole screen comes back, every
// row in place, and the cursor stays hidden.
TEST(Resize, AfterFgTheWholeScreenComesBackWithTheCursorHidden) {
  Tmux::Options o = Utf8();
  o.command = "PS1='$ ' exec bash --norc --noprofile -i";
  Tmux t(o);
  t.Literal(std::string("exec 2>/dev/null; ") + STAFFCARDS_BIN + " " + Quote(kFixture));
  t.Keys({"Enter"});
  const TermScreen before = t.Settle(Started);
  ASSERT_TRUE(Started(before));
  EXPECT_EQ(t.Display("#{cursor_flag}"), "0");
  ASSERT_TRUE(SignalProgram(ProgramPid(t), SIGTSTP));
  t.Settle([](const TermScreen& s) { return !Started(s); });
  t.Literal("printf '\\033[3;12r'; fg");
  t.Keys({"Enter"});
  const TermScreen after = t.Settle(Started);
  EXPECT_TRUE(after == before);
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(after.Row(y), before.Row(y)) << y;
  EXPECT_EQ(t.Display("#{cursor_flag}"), "0");
  EXPECT_EQ(t.Display("#{cursor_x},#{cursor_y}"), "1,4");  // on the highlighted row, as before
}

}  // namespace
}  // namespace e2e
