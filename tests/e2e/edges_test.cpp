// Where the program meets real terminals: keys that arrive together or in
// sequences it does not know, terminals it cannot drive, small windows,
// palettes, limits and signals from outside.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "helpers.hpp"
#include "pty.hpp"

using namespace e2e;

namespace {
// The entry form open, where a field shows any character typed.
TermScreen OpenForm(Tmux& t) {
  t.Settle(Started);
  t.Keys({"F10", "Right", "Enter", "Enter"});
  return t.Settle();
}
}  // namespace

TEST(Keys, EscJoinedToTheNextKeyIsBothKeys) {
  Tmux apart(Utf8());
  apart.Settle(Started);
  apart.Keys({"F10", "Enter", "Escape", "Right"});
  const TermScreen want = apart.Settle();
  EXPECT_TRUE(All(want, 8, 1, 18, 1, kMenuHigh));  // "Сотрудник" highlighted

  Tmux joined(Utf8());
  joined.Settle(Started);
  joined.Keys({"F10", "Enter"});
  joined.KeysTogether({"Escape", "Right"});
  EXPECT_TRUE(joined.Settle() == want);
  joined.KeysTogether({"Escape", "F10"});  // the menu closed, then opened again
  EXPECT_TRUE(All(joined.Settle(), 2, 1, 7, 1, kMenuHigh));
}

TEST(Keys, WholeControlSequencesTypeNothing) {
  for (const char* term : {"tmux-256color", "xterm-256color"}) {  // mouse reports begin ESC [ M, ESC [ <
    SCOPED_TRACE(term);
    Tmux::Options o = Utf8();
    o.command = std::string("TERM=") + term + " exec " + STAFFCARDS_BIN;
    Tmux t(o);
    const TermScreen form = OpenForm(t);
    for (const char* seq : {"1b 5d 30 3b 78 07",                   // OSC ended by BEL
                            "1b 5d 32 3b 74 69 74 6c 65 1b 5c",    // OSC ended by ST
                            "1b 50 78 78 78 1b 5c",                // DCS
                            "1b 5f 61 70 63 1b 5c",                // APC
                            "1b 5b 4d 41 42 43",                   // an X10 mouse report
                            "1b 5b 3c 30 3b 31 30 3b 35 4d",       // an SGR mouse report
                            "1b 5b 3f 31 3b 32 63",                // a device attributes answer
                            "1b 4f 78"})                           // SS3 with a key nobody has
      t.Hex(seq);
    EXPECT_TRUE(t.Settle() == form);
    t.Literal("ok");
    EXPECT_EQ(t.Settle().Row(6, 22, 24), "ok ");
  }
}

TEST(Keys, BackspaceAsDelOrCtrlHWhateverTerminfoSays) {
  for (const char* term : {"vt220", "tmux-256color"}) {  // kbs=^H, kbs=^?
    SCOPED_TRACE(term);
    Tmux::Options o = Utf8();
    o.command = std::string("TERM=") + term + " exec " + STAFFCARDS_BIN;
    Tmux t(o);
    OpenForm(t);
    t.Literal("abcd");
    t.Hex("7f");
    t.Hex("08");
    EXPECT_EQ(t.Settle().Row(6, 22, 26), "ab   ");
  }
}

// A terminal the screen cannot be drawn on is refused, saying what TERM
// holds and what to do; 1.
TEST(Terminal, ATerminalThatCannotShowTheScreenIsRefused) {
  ScratchDir info(E2E_PREFIX "terminfo-");
  // clear, and no way to move the cursor
  std::ofstream(info.path() + "/nocup.src") << "nocup|clears but has no cursor motion,\n\tclear=\\E[H\\E[2J,\n";
  ASSERT_EQ(std::system(("tic -x -o " + Quote(info.path()) + " " + Quote(info.path() + "/nocup.src")).c_str()), 0);
  const struct {
    std::vector<std::string> env;
    const char* says;
  } cases[] = {
      {{"TERM=dumb"}, "the terminal type (TERM=dumb) cannot be used: it cannot move the cursor (no cup)"},
      {{"TERM=nocup", "TERMINFO=" + info.path()},
       "the terminal type (TERM=nocup) cannot be used: it cannot move the cursor (no cup)"},
      {{"TERM=no-such-terminal"}, "unknown terminal type (TERM=no-such-terminal)"},
      {{"TERM="}, "unknown terminal type (TERM is empty)"},
      {{"-TERM"}, "unknown terminal type (TERM is not set)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    Pty p(c.env);
    const int status = p.WaitExit();
    p.Quiet(50, 1000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(p.seen().find(std::string("staffcards: ") + c.says +
                            "; set TERM to your terminal's name, for example xterm-256color"),
              std::string::npos)
        << p.seen();
  }
}

// Where writing the last cell would scroll (am without xenl), the corner is
// filled by inserting before it, on entries that can insert: the table's
// corner shows at 80x24 and the bar stays on row 1.
TEST(Terminal, TheLastCellIsFilledWhereTheMarginWrapsAtOnce) {
  for (const char* term : {"cygwin", "ansi"}) {  // smir and ich1; ich alone
    SCOPED_TRACE(term);
    Tmux::Options o = Utf8();
    o.height = 24;
    o.command = std::string("TERM=") + term + " exec " + STAFFCARDS_BIN;
    Tmux t(o);
    const TermScreen s = t.Settle(Started);
    EXPECT_EQ(s.Row(24, 79, 80), "═╝");
    EXPECT_EQ(s.Row(2, 1, 1), "╔");
    t.Keys({"Down"});  // a later frame keeps it
    EXPECT_EQ(t.Settle().Row(24, 79, 80), "═╝");
  }
}

// xterm-color cannot hide the cursor: it stands on the highlight, never in
// the bottom-right corner, where a write would scroll the terminal.
TEST(Terminal, ACursorThatCannotBeHiddenStandsOnTheHighlight) {
  Tmux::Options o = Utf8();
  o.command = std::string("TERM=xterm-color exec ") + STAFFCARDS_BIN;
  Tmux t(o);
  t.Settle(Started);
  EXPECT_EQ(t.Display("#{cursor_x},#{cursor_y}"), "1,4");
  t.Keys({"F10", "Right", "Enter", "Enter"});  // the form shows it where the typing goes
  t.Settle();
  EXPECT_EQ(t.Display("#{cursor_x},#{cursor_y}"), "21,5");
}

TEST(Terminal, TheNoticeWrapsToASmallWindow) {
  Tmux::Options o = Utf8();
  o.width = 40;
  o.height = 10;
  Tmux t(o);
  const TermScreen s = t.Settle();
  std::string all;
  for (int y = 1; y <= 10; ++y) all += s.Row(y) + "\n";
  EXPECT_NE(all.find("80x24"), std::string::npos) << all;
  EXPECT_NE(all.find("40x10"), std::string::npos) << all;
  EXPECT_NE(all.find("Enlarge the window"), std::string::npos) << all;
}

TEST(Terminal, NoWhiteOnLightGreyWithFewColours) {
  Tmux::Options o = Utf8();
  o.command = std::string("TERM=xterm exec ") + STAFFCARDS_BIN;
  Tmux t(o);
  t.Settle(Started);
  OpenFixture(t);
  t.Keys({"F10", "Right", "Right", "Enter", "Enter", "Enter"});  // an empty name finds the first record
  const TermScreen s = t.Settle();
  ASSERT_EQ(s.Row(11, 8, 24), "Известные данные:");
  int checked = 0;
  for (std::size_t y = 0; y < s.rows.size(); ++y)
    for (std::size_t x = 0; x < s.rows[y].size(); ++x)
      if (s.rows[y][x].bg == 7 && s.rows[y][x].ch != " ") {
        EXPECT_EQ(s.rows[y][x].fg, 0) << x + 1 << "," << y + 1;
        ++checked;
      }
  EXPECT_GT(checked, 20);
}

TEST(Terminal, CyrillicWithoutAnyLocale) {
  Tmux::Options o;
  o.command = std::string("env -u LANG -u LC_ALL -u LC_CTYPE -u LANGUAGE ") + STAFFCARDS_BIN;
  Tmux t(o);
  const TermScreen s = t.Settle(Started);
  EXPECT_EQ(s.Row(1, 1, 44), "  Файл  Сотрудник  Поиск по  Сортировка по  ");
  EXPECT_EQ(s.Row(2, 1, 3), "╔══");
}

TEST(Terminal, ASaveOverTheFileSizeLimitSaysSo) {
  Tmux t(UnderShell("prlimit --fsize=1000"));
  t.Settle(Started);
  OpenFixture(t);
  t.Settle();
  t.Keys({"F10", "Right", "Enter", "Down", "Enter"});  // delete a record, so that the list differs
  // The journal cannot be written under that limit either: said once.
  EXPECT_EQ(t.Settle().Row(12, 20, 59), "Внимание: изменения не защищены от сбоя!");
  t.Keys({"x"});
  t.Keys({"F10", "Enter", "Down", "Down", "Enter"});
  t.Literal("staff60.txt");
  t.Keys({"Enter"});
  const TermScreen s = t.Settle();
  std::string all;
  for (int y = 1; y <= 25; ++y) all += s.Row(y);
  EXPECT_NE(all.find("Ошибка: Файл не сохранён!"), std::string::npos);
  EXPECT_EQ(ReadFile(t.Tmp() + "/staff60.txt"), ReadFile(kFixture));
  t.Keys({"x"});
  t.Keys({"Escape"});
  ExpectTerminalBack(t, 3000, "exit=0");
}

TEST(Terminal, AHangupInheritedAsIgnoredStaysIgnored) {
  Tmux o(UnderShell("trap '' HUP;"));
  o.Settle(Started);
  ASSERT_TRUE(SignalProgram(ProgramPid(o), SIGHUP));
  // Still there and still reading keys: the menu opens.
  o.Keys({"F10"});
  EXPECT_TRUE(All(o.Settle(), 2, 1, 7, 1, kMenuHigh));
  o.Keys({"Escape", "Escape"});
  ExpectTerminalBack(o, 3000, "exit=0");
}

// The terminal gone without a hangup (it is ignored): the input ends, and the
// program ends as a hangup would end it, without spinning.
TEST(Terminal, TheEndOfInputEndsTheProgram) {
  Pty p({}, true);
  ASSERT_TRUE(p.WaitFor("\xe2\x95\x9d"));  // the frame's last corner
  p.CloseMaster();
  const int status = p.WaitExit();
  ASSERT_NE(status, -1) << "still running 5 s after its terminal went away";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
}
