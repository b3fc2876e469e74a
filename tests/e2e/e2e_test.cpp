// staffcards itself in tmux: what a user at a real terminal sees.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "peak.hpp"
#include "core/cardformat.hpp"
#include "core/cp866.hpp"
#include "helpers.hpp"
#include "options.hpp"

using namespace e2e;


TEST(Terminal, StartScreen) {
  Tmux t(Utf8());
  const TermScreen s = t.Settle(Started);
  ASSERT_TRUE(Started(s)) << s.Row(1);
  EXPECT_EQ(s.Row(1, 1, 44), "  Файл  Сотрудник  Поиск по  Сортировка по  ");
  EXPECT_TRUE(All(s, 1, 1, 80, 1, kBox));
  EXPECT_EQ(s.Row(2), "╔══════════════════════════════╤═══════════════╤══════════════╤════════════════╗");
  EXPECT_EQ(s.Row(24), "╚══════════════════════════════╧═══════════════╧══════════════╧════════════════╝");
  EXPECT_EQ(s.Row(25), std::string(80, ' '));
  EXPECT_TRUE(All(s, 1, 2, 80, 25, kWhiteOnBlue));
  EXPECT_EQ(t.Display("#{cursor_flag}"), "0");
  EXPECT_EQ(t.Display("#{alternate_on}"), "1");
}

// Esc, then the rest of an arrow's sequence a tenth of a second later: with
// the Esc delay of 25 ms the Esc is a key of its own and ends the program;
// waiting longer would have made the three bytes one Up.
TEST(Terminal, EscEndsAtOnceAndGivesTheTerminalBack) {
  Tmux t(UnderShell());
  t.Settle(Started);
  t.Hex("1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  t.Hex("5b 41");
  ExpectTerminalBack(t, 3000, "exit=0");
}

// With the user's ESCDELAY of 1500 ms the same bytes are one Up, and the
// program goes on; a lone Esc still ends it.
TEST(Terminal, TheUsersEscDelayWins) {
  Tmux t(UnderShell("ESCDELAY=1500"));
  t.Settle(Started);
  t.Keys({"F10", "Enter", "Down"});  // the File menu open, on its second item
  const TermScreen on_second = t.Settle();
  t.Hex("1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  t.Hex("5b 41");  // Up: back on the first item
  t.Keys({"Down"});
  EXPECT_TRUE(t.Unchanged(on_second));
  t.Hex("1b");
  t.Hex("1b");
  t.Hex("1b");  // Esc closes the drop-down, Esc the menu, Esc ends
  ExpectTerminalBack(t, 8000, "exit=0");
}

TEST(Terminal, SignalsFromOutsideGiveTheTerminalBack) {
  const struct {
    const char* name;
    int number;
  } signals[] = {{"TERM", SIGTERM}, {"HUP", SIGHUP},   {"INT", SIGINT},  {"QUIT", SIGQUIT},
                 {"SEGV", SIGSEGV}, {"PIPE", SIGPIPE}, {"USR1", SIGUSR1}};
  for (const auto& sig : signals) {
    SCOPED_TRACE(sig.name);
    Tmux t(UnderShell());
    t.Settle(Started);
    t.Keys({"F10", "Enter"});
    t.Settle();
    ASSERT_TRUE(SignalProgram(ProgramPid(t), sig.number));
    ExpectTerminalBack(t, 5000, "exit=" + std::to_string(128 + sig.number));  // died by that signal
  }
}

TEST(Terminal, CtrlCIsAKey) {
  Tmux t(Utf8());
  t.Settle(Started);
  t.Keys({"C-c"});
  t.Settle();
  EXPECT_EQ(t.Display("#{pane_dead}"), "0");
}

// Ctrl+J sends LF, not Enter's CR: in the table it opens no card, in a field
// it types nothing and confirms nothing.
TEST(Terminal, CtrlJIsNotEnter) {
  Tmux t(Utf8());
  t.Settle(Started);
  OpenFixture(t);
  const TermScreen table = t.Settle();
  t.Keys({"C-j"});
  EXPECT_TRUE(t.Unchanged(table));

  t.Keys({"F10", "Right", "Enter", "Enter"});
  t.Literal("ab");
  const TermScreen typed = t.Settle();
  const std::string cursor = t.Display("#{cursor_x},#{cursor_y}");
  EXPECT_EQ(cursor, "23,5");  // after "ab" in the name field: column 24, row 6
  t.Keys({"C-j"});
  EXPECT_TRUE(t.Unchanged(typed));
  EXPECT_EQ(t.Display("#{cursor_x},#{cursor_y}"), cursor);
  t.Keys({"Enter"});
  t.Settle();
  EXPECT_EQ(t.Display("#{cursor_x},#{cursor_y}"), "21,6");  // the position field: column 22, row 7
}

TEST(Terminal, MenuByF10AndArrows) {
  Tmux t(Utf8());
  const TermScreen before = t.Settle(Started);
  t.Keys({"F10", "Right", "Enter"});
  const TermScreen open = t.Settle();
  EXPECT_EQ(open.Row(3, 7, 20), " │ Добавить │ ");
  EXPECT_TRUE(All(open, 9, 3, 18, 3, kMenuHigh));
  EXPECT_EQ(open.Row(4, 9, 18), " Удалить  ");
  EXPECT_TRUE(All(open, 9, 4, 18, 4, kBox));
  EXPECT_TRUE(All(open, 8, 1, 18, 1, kMenuHigh));
  t.Keys({"Escape"});
  t.Keys({"Escape"});
  EXPECT_TRUE(t.Unchanged(before));
}

TEST(Terminal, AltZeroIsF10) {
  Tmux t(Utf8());
  t.Settle(Started);
  t.Keys({"M-0"});
  const TermScreen s = t.Settle();
  EXPECT_TRUE(All(s, 2, 1, 7, 1, kMenuHigh));
}

TEST(Terminal, ArrowsInNormalAndApplicationCursorMode) {
  Tmux t(Utf8());
  t.Settle(Started);
  OpenFixture(t);
  t.Settle();
  for (const char* seq : {"1b 5b 42", "1b 4f 42"}) {  // ESC [ B, ESC O B: Down
    t.Hex(seq);
  }
  TermScreen s = t.Settle();
  EXPECT_TRUE(All(s, 2, 7, 31, 7, kWhiteOnBlack)) << s.Row(7);
  t.Hex("1b 5b 41");  // Up
  s = t.Settle();
  EXPECT_TRUE(All(s, 2, 6, 31, 6, kWhiteOnBlack)) << s.Row(6);
}

TEST(Terminal, UnknownKeysAreDroppedNotMisread) {
  Tmux t(Utf8());
  t.Settle(Started);
  t.Keys({"F10", "Right", "Enter", "Enter"});  // the entry form: a field would show any character
  const TermScreen form = t.Settle();
  for (const char* seq : {"1b 78",            // Alt+x
                          "1b 5b 32 35 7e",   // a function key ncurses does not know
                          "1b 5b 31 3b 35 43"})  // Ctrl+Right
    t.Hex(seq);
  t.Keys({"F12", "Home", "Delete"});
  EXPECT_TRUE(t.Settle() == form);
  t.Literal("ok");
  EXPECT_EQ(t.Settle().Row(6, 22, 24), "ok ");
  EXPECT_EQ(t.Display("#{pane_dead}"), "0");
}

TEST(Terminal, AddACyrillicEmployeeAndOpenTheCard) {
  Tmux t(Utf8());
  t.Settle(Started);
  AddEmployee(t, "Щукин Ёж", "директор");
  const TermScreen table = t.Settle();
  EXPECT_EQ(table.Row(5, 2, 31), "Щукин Ёж" + std::string(22, ' '));
  EXPECT_TRUE(All(table, 2, 5, 31, 5, kWhiteOnBlack));
  EXPECT_EQ(table.Row(5, 49, 56), "1.2.2003");
  t.Keys({"Enter"});
  const TermScreen card = t.Settle();
  EXPECT_EQ(card.Row(4, 15, 44), "Полная информация о сотруднике");
  EXPECT_EQ(card.Row(6, 24, 31), "Щукин Ёж");
  t.Keys({"x"});
  EXPECT_TRUE(t.Settle() == table);
}

TEST(Terminal, OpenShowsTheFirstRowsAndSaveWritesTheSameBytes) {
  Tmux t(Utf8());
  t.Settle(Started);
  OpenFixture(t);
  const TermScreen s = t.Settle();
  const auto names = FixtureNames(false);
  for (int r = 1; r <= 18; ++r) EXPECT_EQ(Trim(s.Row(r + 4, 2, 31)), names[static_cast<std::size_t>(r - 1)]) << r;
  EXPECT_TRUE(All(s, 2, 5, 31, 5, kWhiteOnBlack));
  t.Keys({"F10", "Enter", "Down", "Down", "Enter"});
  t.Literal("copy.txt");
  t.Keys({"Enter"});
  t.Settle();
  EXPECT_EQ(ReadFile(t.Tmp() + "/copy.txt"), ReadFile(kFixture));
}

TEST(Terminal, SortByNameAndSearchByPrefix) {
  Tmux t(Utf8());
  t.Settle(Started);
  OpenFixture(t);
  t.Settle();
  t.Keys({"F10", "Left", "Enter", "Enter"});
  const TermScreen s = t.Settle();
  const auto sorted = FixtureNames(true);
  for (int r = 1; r <= 18; ++r) EXPECT_EQ(Trim(s.Row(r + 4, 2, 31)), sorted[static_cast<std::size_t>(r - 1)]) << r;
  // Search for the first three letters of the tenth name in the sorted list.
  const std::string prefix = cp866::ToUtf8(cp866::FromUtf8(sorted[9]).substr(0, 3));
  std::string first_match;
  for (const auto& n : sorted)
    if (cp866::FromUtf8(n).rfind(cp866::FromUtf8(prefix), 0) == 0) {
      first_match = n;
      break;
    }
  t.Keys({"F10", "Right", "Right", "Enter", "Enter"});
  t.Literal(prefix);
  t.Keys({"Enter"});
  const TermScreen box = t.Settle();
  EXPECT_EQ(box.Row(6, 20, 46), "Поиск сотрудника по фамилии");
  EXPECT_EQ(box.Row(11, 8, 24), "Известные данные:");
  EXPECT_EQ(Trim(box.Row(13, 24, 53)), first_match);
  t.Keys({"Escape"});
  EXPECT_TRUE(t.Unchanged(s));
}

TEST(Terminal, EightyByTwentyFourShowsRowsOneToTwentyFour) {
  Tmux::Options o = Utf8();
  o.height = 24;
  Tmux t(o);
  const TermScreen s = t.Settle(Started);
  ASSERT_EQ(s.rows.size(), 24u);
  EXPECT_EQ(s.Row(24), "╚══════════════════════════════╧═══════════════╧══════════════╧════════════════╝");
  EXPECT_TRUE(All(s, 1, 1, 80, 1, kBox));
}

// Made too small while it runs, and then smaller still: the notice alone,
// wrapped to each width, nothing of the screen around it.
TEST(Terminal, AShrinkShowsTheNoticeAloneAtEachSize) {
  Tmux t(Utf8());
  t.Settle(Started);
  for (const auto& [w, h] : {std::pair{70, 20}, std::pair{40, 10}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    t.Resize(w, h);
    const TermScreen s = t.Settle();
    std::string text;
    int last = 0;
    for (int y = 1; y <= h; ++y) {
      const std::string row = Trim(s.Row(y));
      if (row.empty()) continue;
      EXPECT_EQ(last, y - 1) << "a gap before row " << y;
      last = y;
      EXPECT_LE(static_cast<int>(row.size()), w);
      text += (text.empty() ? "" : " ") + row;
    }
    // Only the notice, its words joined again as they were before wrapping.
    EXPECT_EQ(text, "staffcards needs a terminal of at least 80x24; this one is " + std::to_string(w) + "x" +
                        std::to_string(h) + ". Enlarge the window to go on.");
    EXPECT_EQ(s.Row(1).find("╔"), std::string::npos);
  }
}

TEST(Terminal, TooSmallShowsANoticeUntilResized) {
  Tmux::Options o = Utf8();
  o.width = 70;
  o.height = 20;
  Tmux t(o);
  TermScreen s = t.Settle();
  EXPECT_NE(s.Row(1).find("at least 80x24"), std::string::npos) << s.Row(1);
  EXPECT_NE(s.Row(1).find("70x20"), std::string::npos) << s.Row(1);
  // Keys typed at the notice would act unseen: dropped, Esc too.
  t.Keys({"Escape", "F10"});
  EXPECT_TRUE(t.Alive());
  t.Resize(100, 30);
  s = t.Settle(Started);
  ASSERT_TRUE(Started(s));
  EXPECT_EQ(s.Row(2, 1, 80), "╔══════════════════════════════╤═══════════════╤══════════════╤════════════════╗");
  EXPECT_EQ(Trim(s.Row(2, 81, 100)), "");  // nothing stray beside the screen
  EXPECT_EQ(Trim(s.Row(27)), "");
  EXPECT_TRUE(All(s, 2, 1, 7, 1, kBox));  // no menu was opened by the F10 at the notice
  t.Resize(80, 25);
  s = t.Settle(Started);
  EXPECT_TRUE(All(s, 1, 2, 80, 25, kWhiteOnBlue));
}

// (A terminal type that cannot show the screen: edges_test.cpp.)
TEST(Terminal, NotATerminal) {
  ScratchDir scratch(E2E_PREFIX "noterm-");
  const std::string err = scratch.path() + "/err.txt";
  const int rc = system((std::string(STAFFCARDS_BIN) + " </dev/null >/dev/null 2>" + Quote(err)).c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  EXPECT_EQ(ReadFile(err), "staffcards: standard input and output must be a terminal\n");
}

TEST(Terminal, OtherTerminalTypes) {
  const struct {
    const char* term;
    bool eight_colours;  // white then shows as bold light grey
  } terms[] = {{"screen-256color", false}, {"xterm-256color", false}, {"xterm", true}, {"screen", true}, {"linux", true}};
  for (const auto& c : terms) {
    SCOPED_TRACE(c.term);
    Tmux::Options o = Utf8();
    o.command = std::string("TERM=") + c.term + " exec " + STAFFCARDS_BIN;
    Tmux t(o);
    TermScreen s = t.Settle(Started);
    ASSERT_TRUE(Started(s));
    EXPECT_EQ(s.Row(3, 3, 5), "ФИО");
    EXPECT_EQ(s.At(3, 3).bold, c.eight_colours);
    EXPECT_EQ(s.At(3, 3).bg, c.eight_colours ? 4 : 19);  // blue, in ANSI's numbering or the VGA's
    t.Keys({"F10", "Down"});
    s = t.Settle();
    EXPECT_EQ(s.Row(3, 3, 8), " Новый");
    // The colours stay distinct where they meet: menu highlight, drop-down, table.
    EXPECT_NE(s.At(3, 3).bg, s.At(3, 4).bg);
    EXPECT_NE(s.At(20, 5).bg, s.At(3, 4).bg);
    EXPECT_NE(s.At(20, 5).fg, s.At(3, 4).fg);
    t.Keys({"Escape"});
    t.Keys({"Escape"});
    t.Keys({"Down"});
    EXPECT_EQ(t.Settle().Row(3, 3, 5), "ФИО");
  }
}

TEST(Terminal, ALocaleWithoutUtf8StillStarts) {
  Tmux::Options o;
  o.env = {"LANG=C", "LC_ALL=C"};
  Tmux t(o);
  const TermScreen s = t.Settle([](const TermScreen& s) { return s.rows.size() >= 24 && s.Row(2).rfind("+=", 0) == 0; });
  EXPECT_EQ(s.Row(2, 1, 4), "+===");  // box lines in ASCII
  EXPECT_EQ(s.Row(5, 1, 1), "|");
  EXPECT_TRUE(All(s, 1, 2, 80, 25, kWhiteOnBlue));
  t.Keys({"Escape"});
  EXPECT_TRUE(t.WaitDead());
}

// A newcomer following the README's First steps to the letter: two
// employees added, the list saved, the program ended.
TEST(Program, TheReadmesFirstStepsWork) {
  Tmux t(Utf8());
  t.Settle(Started);
  for (const char* name : {"Иванов И.И.", "Петров П.П."}) AddEmployee(t, name);
  t.Keys(ReadmeKeys(3));
  t.Literal("staff.txt");
  t.Keys({"Enter"});
  t.Settle();
  t.Keys(ReadmeKeys(4));
  ASSERT_TRUE(t.WaitDead());
  const std::string saved = ReadFile(t.Tmp() + "/staff.txt");
  EXPECT_EQ(saved, cp866::FromUtf8("Иванов И.И.\r\nинженер\r\n1.2.2003\r\nМосква\r\n"
                                   "Петров П.П.\r\nинженер\r\n1.2.2003\r\nМосква\r\n"));
}

TEST(Program, HelpVersionAndBadArguments) {
  ScratchDir scratch(E2E_PREFIX "dir-");
  const std::string bin = STAFFCARDS_BIN, dir = scratch.path();
  const auto run = [&](const std::string& cmd) {
    return WEXITSTATUS(system(("cd " + Quote(dir) + " && " + cmd + " > out.txt 2> err.txt").c_str()));
  };
  EXPECT_EQ(run(bin + " --help"), 0);
  const std::string help = ReadFile(dir + "/out.txt");
  for (const char* form : {"Usage: staffcards [FILE]\n", "staffcards export CARDFILE [--output OUT]",
                           "staffcards import IN --output CARDFILE", "XLSX", "NO_COLOR", "Exit status:"})
    EXPECT_NE(help.find(form), std::string::npos) << form;
  std::stringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    // An option's text, and its lines after the first, begin in column 22.
    const bool option = line.rfind("  -", 0) == 0 || line.rfind("  FILE", 0) == 0;
    const bool more = line.size() > 21 && line.find_first_not_of(' ') == 21;
    if (option || (more && line.rfind("                     ", 0) == 0)) {
      EXPECT_TRUE(line.size() > 21 && line[20] == ' ' && line[21] != ' ') << line;
    }
  }
  EXPECT_EQ(help.find("Excludes"), std::string::npos);
  EXPECT_EQ(run(bin + " --version"), 0);
  EXPECT_EQ(ReadFile(dir + "/out.txt").rfind("staffcards ", 0), 0u);
  // Usage errors in the GNU manner: the program's name, the reason, where to
  // read more; 2.
  const struct {
    const char* args;
    const char* says;
  } errors[] = {{"--bogus", "unrecognised option '--bogus'"},
                {"-x", "unrecognised option '-x'"},
                {"--export", "option '--export' needs a file name"},
                {"--import a.csv --output", "option '--output' needs a file name"},
                {"--import a.csv", "--import needs --output FILE, the card file to write"},
                {"a.txt b.txt", "extra operand 'b.txt'"},
                {"--export a b", "extra operand 'b'"},
                {"--import a.csv --output b.txt c", "extra operand 'c'"},
                {"--export a --output b --output c", "--output given twice"},
                {"--output b.txt", "--output goes with report, export, import or merge"},
                {"list a.txt --output b.txt", "--output goes with report, export, import or merge"},
                {"add a.txt --find x", "--find goes with list, delete or report"},
                {"list a.txt --export b", "list and --export go one at a time"},
                {"list", "list needs a card file"},
                {"list a.txt b.txt", "extra operand 'b.txt'"},
                {"list a.txt --sort name,pay", "--sort: no field 'pay'; the fields are name, post, date, address"},
                {"list a.txt --where name", "--where: 'name' is not F=TEXT"},
                {"list a.txt --hired-from 31.12", "--hired-from: '31.12' is no date: give d.m.y or y-m-d"},
                {"list a.txt --format xml", "--format: 'xml' is none of table, csv, tsv, json"},
                {"list a.txt --find", "option '--find' needs a value"},
                {"delete a.txt --find x", "delete takes --one or --all"},
                {"delete a.txt --all", "delete needs a filter: --find, --where, --hired-from or --hired-to"},
                {"delete - --all --find x", "delete changes a card file: name it, not standard input"},
                {"report a.txt --format pdf", "--format: 'pdf' is none of text, html"},
                {"report a.txt --month 3", "--month and --year go with --anniversaries"},
                {"report a.txt --anniversaries --month 13", "--month: 1 to 12"},
                {"report a.txt --page-lines x", "--page-lines: 'x' is no number"},
                {"export a.txt --format vcard --bom", "--encoding, --bom and --excel go with CSV; vCard is UTF-8"},
                {"add a.txt --name x --post y --date 1.2 --address z", "--date: '1.2' is no date d.m.y"},
                {"export a.txt --encoding koi8", "--encoding: 'koi8' is none of utf-8, cp1251, cp866"},
                {"export a.txt --bom --encoding cp1251", "a byte-order mark is for UTF-8, not cp1251"},
                {"--export a --import b --output c", "--export and --import go one at a time"},
                {"--help=foo", "option '--help' takes no value"},
                {"--version=1", "option '--version' takes no value"},
                {"--recover=", "option '--recover' needs a file name after '='"},
                {"-- a b", "extra operand 'b'"},
                {"--export a -- b", "extra operand 'b'"},
                {"--export --", "option '--export' needs a file name"},
                {"-", "the card index reads the keyboard from standard input; name the card file"},
                {"--recover --output x", "--output goes with report, export, import or merge"},
                {"--recover --export x", "--export and --recover go one at a time"}};
  for (const auto& e : errors) {
    SCOPED_TRACE(e.args);
    EXPECT_EQ(run(bin + " " + e.args), 2);
    EXPECT_EQ(ReadFile(dir + "/err.txt"), "staffcards: " + std::string(e.says) + "\nTry 'staffcards --help'.\n");
  }
  // "--" ends the options: what follows is a file, whatever it looks like;
  // right after an option that takes a file, it hands that option the next.
  std::ofstream(dir + "/-x") << "A\r\nB\r\n1.2.3\r\nC\r\n";
  const struct {
    const char* args;
    const char* lands;  // where the CSV is written
  } dashes[] = {{"--export -- -x", "out.txt"}, {"--export=-x", "out.txt"}, {"--output=x.csv --export -- -x", "x.csv"}};
  for (const auto& d : dashes) {
    SCOPED_TRACE(d.args);
    EXPECT_EQ(run(bin + " " + d.args), 0);
    EXPECT_EQ(ReadFile(dir + "/" + d.lands), "ФИО,Должность,Дата поступления,Адрес\r\nA,B,1.2.3,C\r\n");
  }
  // --recover=FILE is --recover FILE; after "--", "-x" is the file.
  for (const char* args : {"--recover=-x", "--recover -- -x", "--recover ./-x"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(run("HOME=. " + bin + " " + args), 1);
    EXPECT_EQ(ReadFile(dir + "/err.txt"), std::string("staffcards: nothing to recover for ") +
                                              (std::string(args).find("./") != std::string::npos ? "./-x" : "-x") +
                                              "\n");
  }
  // Only what looks like a journal and is none: nothing recovered, 1.
  std::ofstream(dir + "/.s.txt.staffcards-journal") << "garbage\n";
  EXPECT_EQ(run("HOME=. " + bin + " --recover s.txt"), 1);
  EXPECT_NE(ReadFile(dir + "/err.txt").find("not a journal to recover; left alone"), std::string::npos);
  EXPECT_NE(ReadFile(dir + "/err.txt").find("staffcards: nothing to recover for s.txt\n"), std::string::npos);
  // The formats' module missing beside a copy of the program, or no module
  // at all: said, with the reason.
  ASSERT_EQ(run("mkdir alone && cp " + bin + " alone/staffcards"), 0);
  EXPECT_EQ(run("alone/staffcards --export -x"), 1);
  EXPECT_EQ(ReadFile(dir + "/err.txt"), "staffcards: cannot load the CSV and XLSX formats (formats.so): not found\n");
  ASSERT_EQ(run("echo 'not a library' > alone/formats.so"), 0);
  EXPECT_EQ(run("alone/staffcards --export -x"), 1);
  EXPECT_NE(ReadFile(dir + "/err.txt").find("formats.so): " + dir + "/alone/formats.so: "), std::string::npos)
      << ReadFile(dir + "/err.txt");
  // CSV needs formats.so alone; a workbook says that xlsx.so is missing.
  ASSERT_EQ(run("cp " + bin.substr(0, bin.rfind('/')) + "/formats.so alone/ && printf 'Orlov\\r\\nengineer\\r\\n1.2.2003\\r\\nTula\\r\\n' > c.txt"), 0);
  EXPECT_EQ(run("alone/staffcards --export c.txt --output c.csv"), 0) << ReadFile(dir + "/err.txt");
  EXPECT_EQ(run("alone/staffcards --export c.txt --output c.xlsx"), 1);
  EXPECT_EQ(ReadFile(dir + "/err.txt"), "staffcards: 'c.xlsx': cannot load the XLSX format (xlsx.so): not found\n");
  EXPECT_FALSE(std::ifstream(dir + "/c.xlsx").good());
  // An empty file named as a workbook is said to be empty.
  ASSERT_EQ(run(": > empty.xlsx"), 0);
  EXPECT_EQ(run(bin + " --import empty.xlsx --output e.txt"), 1);
  EXPECT_EQ(ReadFile(dir + "/err.txt"), "staffcards: 'empty.xlsx': the file is empty\n");
  // A file name in a message is quoted, the empty one too.
  EXPECT_EQ(run(bin + " --export ''"), 1);
  EXPECT_EQ(ReadFile(dir + "/err.txt").rfind("staffcards: '': cannot open the card file: ", 0), 0u);
}

// Every option of the table is in the help and in the manual's OPTIONS, and
// every variable the program reads is in the manual's ENVIRONMENT.
TEST(Program, TheHelpAndTheManualNameEveryOptionAndVariable) {
  ScratchDir scratch(E2E_PREFIX "docs-");
  const std::string out = scratch.path() + "/help.txt";
  ASSERT_EQ(WEXITSTATUS(system((std::string(STAFFCARDS_BIN) + " --help > " + Quote(out)).c_str())), 0);
  const std::string help = ReadFile(out), manual = ReadFile(MANUAL_PATH);
  const auto section = [&](const std::string& name) {
    const std::size_t at = manual.find("\n.SH " + name + "\n");
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? std::string() : manual.substr(at, manual.find("\n.SH ", at + 1) - at);
  };
  const std::string options = section("OPTIONS") + section("COMMANDS"), environment = section("ENVIRONMENT");
  // The synopsis as it reads, a form a line: the fonts' macros dropped, their
  // words joined as roff joins them.
  std::string synopsis;
  std::istringstream lines(section("SYNOPSIS"));
  for (std::string line; std::getline(lines, line);) {
    if (line == ".br") synopsis += '\n';
    if (line.empty() || line.rfind(".SH", 0) == 0 || line == ".br") continue;
    std::string text = line[0] == '.' ? line.substr(line.find(' ') + 1) : line;
    for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
    synopsis += text;
  }
  std::erase(synopsis, ' ');
  std::istringstream forms(synopsis);
  for (const Usage& u : kUsages) {
    const char* usage = u.form;
    std::string want = std::string("staffcards") + usage, got;
    std::erase(want, ' ');
    EXPECT_TRUE(std::getline(forms, got) && got == want) << want << " is not the SYNOPSIS's " << got;
    // The help's forms, a long one in several lines: as one, blanks joined.
    std::string flat = std::regex_replace(help, std::regex("\n {18}"), " ");
    EXPECT_NE(flat.find(std::string("staffcards ") + usage + "\n"), std::string::npos) << usage;
  }
  for (const OptionDef& o : kOptions) {
    if (o.kind == OptionDef::kOperand) continue;
    EachName(o, [&](std::string_view name) {
      std::string roff;  // as the manual writes it: \-\-export
      for (const char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(help.find(std::string(name)), std::string::npos) << name;
      EXPECT_NE(options.find(roff), std::string::npos) << name;
    });
  }
  const std::regex getenv_call(R"re(getenv\("([A-Z_]+)"\))re"), word_of(R"re([A-Z_]+)re");
  std::set<std::string> read;
  for (const auto& f : std::filesystem::recursive_directory_iterator(SOURCE_DIR "/src")) {
    if (!f.is_regular_file()) continue;
    const std::string text = ReadFile(f.path().string());
    for (std::sregex_iterator m(text.begin(), text.end(), getenv_call), end; m != end; ++m) read.insert((*m)[1]);
  }
  EXPECT_GE(read.size(), 5u);
  std::set<std::string> named;
  for (std::sregex_iterator m(environment.begin(), environment.end(), word_of), end; m != end; ++m) named.insert(m->str());
  for (const std::string& name : read) EXPECT_TRUE(named.count(name)) << name << " is read but not in ENVIRONMENT";
}

TEST(Program, CompletionOffersWhatTheHelpNames) {
  ScratchDir scratch(E2E_PREFIX "dir-");
  const std::string dir = scratch.path(), bin = STAFFCARDS_BIN;
  // The long options as a command's help lists them, each at the start of its line.
  const auto listed = [&](const std::string& command) {
    EXPECT_EQ(WEXITSTATUS(system((bin + " " + command + " --help > " + Quote(dir + "/help.txt")).c_str())), 0);
    std::vector<std::string> names;
    std::stringstream help(ReadFile(dir + "/help.txt"));
    for (std::string line; std::getline(help, line);) {
      const std::size_t at = line.find("--");
      if (line.rfind("  -", 0) == 0 && at != std::string::npos) names.push_back(line.substr(at, line.find(' ', at) - at));
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // What bash completes for the words given, in a directory holding one file.
  const std::string files = dir + "/files";
  ASSERT_EQ(::mkdir(files.c_str(), 0700), 0);
  std::ofstream(files + "/a.txt") << "x";
  const auto complete = [&](const std::string& words) {
    const std::string script = "cd " + Quote(files) + " && source " + Quote(COMPLETION_SCRIPT) + " && COMP_WORDS=(" +
                               words + ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _staffcards && "
                               "printf '%s\\n' \"${COMPREPLY[@]}\" | sort > ../out.txt";
    EXPECT_EQ(WEXITSTATUS(system(("bash -c " + Quote(script)).c_str())), 0) << words;
    std::vector<std::string> got;
    std::stringstream out(ReadFile(dir + "/out.txt"));
    for (std::string w; std::getline(out, w);)
      if (!w.empty()) got.push_back(w);
    return got;
  };
  // Before any command: the options that stand alone, or name a command.
  EXPECT_EQ(complete("staffcards --"),
            (std::vector<std::string>{"--export", "--help", "--import", "--recover", "--version"}));
  // After a command (and its file), that command's options.
  for (const char* command : {"list", "add", "delete", "check", "report", "export", "import", "recover", "merge"}) {
    const std::vector<std::string> help = listed(command);
    EXPECT_GE(help.size(), 2u) << command;
    EXPECT_EQ(complete(std::string("staffcards ") + command + " a.txt --"), help) << command;
  }
  EXPECT_EQ(listed("list"), (std::vector<std::string>{"--fields", "--find", "--format", "--help", "--hired-from",
                                                      "--hired-to", "--sort", "--version", "--where"}));
  for (const char* takes_file : {"--export", "--import", "--recover", "diff", "merge a.txt", "export a.txt --output"})
    EXPECT_EQ(complete(std::string("staffcards ") + takes_file + " ''"), std::vector<std::string>{"a.txt"}) << takes_file;
  // A value from its list, or nothing to offer for free text.
  EXPECT_EQ(complete("staffcards list a.txt --format j"), std::vector<std::string>{"json"});
  EXPECT_EQ(complete("staffcards export a.txt --encoding cp"), (std::vector<std::string>{"cp1251", "cp866"}));
  EXPECT_EQ(complete("staffcards list a.txt --find ''"), std::vector<std::string>{});
  // The first word: a file, or a command of the table.
  std::vector<std::string> first = {"a.txt"};
  for (const CommandDef& c : kCommands)
    if (*c.name) first.emplace_back(c.name);
  std::sort(first.begin(), first.end());
  EXPECT_EQ(complete("staffcards ''"), first);
  for (const char* ends : {"--help", "-h", "--version"})
    EXPECT_EQ(complete(std::string("staffcards ") + ends + " ''"), std::vector<std::string>{}) << ends;
}

TEST(Program, ExportAndImportThroughTheCommandLine) {
  ScratchDir scratch(E2E_PREFIX "dir-");
  const std::string dir = scratch.path(), bin = STAFFCARDS_BIN;
  const auto run = [&](const std::string& cmd) { return WEXITSTATUS(system(("cd " + Quote(dir) + " && " + cmd).c_str())); };
  EXPECT_EQ(run(bin + " --export " + Quote(kFixture) + " > staff.csv"), 0);
  EXPECT_EQ(ReadFile(dir + "/staff.csv").rfind("ФИО,Должность,Дата поступления,Адрес\r\n", 0), 0u);
  EXPECT_EQ(run(bin + " --import staff.csv --output back.txt"), 0);
  EXPECT_EQ(ReadFile(dir + "/back.txt"), ReadFile(kFixture));
  // "-" for standard input and output, and --output for the export.
  EXPECT_EQ(run("cat " + Quote(kFixture) + " | " + bin + " --export - --output piped.csv"), 0);
  EXPECT_EQ(ReadFile(dir + "/piped.csv"), ReadFile(dir + "/staff.csv"));
  EXPECT_EQ(run("cat staff.csv | " + bin + " --import - --output - > piped.txt"), 0);
  EXPECT_EQ(ReadFile(dir + "/piped.txt"), ReadFile(kFixture));
  // Standard output closed or full: said, status 1.
  EXPECT_EQ(run(bin + " --export " + Quote(kFixture) + " >&- 2> err.txt"), 1);
  EXPECT_NE(ReadFile(dir + "/err.txt").find("cannot write to standard output"), std::string::npos);
  EXPECT_EQ(run(bin + " --export " + Quote(kFixture) + " > /dev/full 2> err.txt"), 1);
  EXPECT_NE(ReadFile(dir + "/err.txt").find("No space left on device"), std::string::npos);
  // Records past the most a list holds: left out, and said so.
  {
    std::string big;
    for (int i = 0; i <= 32767; ++i) big += "N" + std::to_string(i) + "\r\nP\r\n1.1.1\r\nA\r\n";
    std::ofstream(dir + "/big.txt", std::ios::binary) << big;
  }
  EXPECT_EQ(run(bin + " --export big.txt > big.csv 2> err.txt"), 0);
  EXPECT_EQ(ReadFile(dir + "/err.txt"),
            "staffcards: 'big.txt': more than 32767 records; those past 32767 were left out\n");
  EXPECT_EQ(ReadFile(dir + "/big.csv").find("N32767,"), std::string::npos);
  EXPECT_NE(ReadFile(dir + "/big.csv").find("\r\nN32766,P,1.1.1,A\r\n"), std::string::npos);

  // A damaged card file still exports, and says so.
  EXPECT_EQ(run("printf 'A\\nB\\nnot a date\\nC\\n' > bad.txt && " + bin + " --export bad.txt > bad.csv 2> err.txt"), 0);
  EXPECT_NE(ReadFile(dir + "/err.txt").find("damaged"), std::string::npos);
  EXPECT_EQ(ReadFile(dir + "/bad.csv"), "ФИО,Должность,Дата поступления,Адрес\r\nA,B,0.0.0,C\r\n");
  EXPECT_EQ(run(bin + " --export missing.txt 2>/dev/null"), 1);

  // Any row wrong: each reported with its line, nothing written.
  EXPECT_EQ(run("printf 'a,b,1.1.1,c\\nx,y,1.1,z\\na,b,1.1.1\\n' > wrong.csv && " + bin +
                " --import wrong.csv --output back.txt 2> err.txt"),
            1);
  EXPECT_EQ(ReadFile(dir + "/err.txt"), "wrong.csv:2: date is not d.m.y: \"1.1\"\nwrong.csv:3: expected 4 fields, found 3\n"
                                        "staffcards: 'wrong.csv': 2 errors; nothing written\n");
  EXPECT_EQ(ReadFile(dir + "/back.txt"), ReadFile(kFixture));
  EXPECT_EQ(run("chmod 444 back.txt && " + bin + " --import staff.csv --output back.txt 2>/dev/null"), 1);

  // A workbook both ways, from a file and from standard input.
  EXPECT_EQ(run(bin + " --export " + Quote(kFixture) + " --output staff.xlsx"), 0);
  EXPECT_EQ(ReadFile(dir + "/staff.xlsx").rfind("PK\x03\x04", 0), 0u);
  EXPECT_EQ(run(bin + " --import staff.xlsx --output fromx.txt"), 0);
  EXPECT_EQ(ReadFile(dir + "/fromx.txt"), ReadFile(kFixture));
  EXPECT_EQ(run("cat staff.xlsx | " + bin + " --import - --output - > fromx2.txt"), 0);
  EXPECT_EQ(ReadFile(dir + "/fromx2.txt"), ReadFile(kFixture));

  // The glyph of a line end in a field would split the record: refused.
  EXPECT_EQ(run("printf 'Иванов И.И.,инженер,1.2.2003,Москва◙Тула\\r\\nПетров П.П.,токарь,3.4.2005,Омск\\r\\n' > lf.csv && " +
                bin + " --import lf.csv --output lf.txt 2> err.txt"),
            1);
  EXPECT_EQ(ReadFile(dir + "/err.txt"),
            "lf.csv:1: address: character ◙ (U+25D9) stands for byte 10, which a line of a card file cannot hold: "
            "\"Москва◙Тула\"\nstaffcards: 'lf.csv': 1 error; nothing written\n");
  EXPECT_EQ(::access((dir + "/lf.txt").c_str(), F_OK), -1);

  // Past a file-size limit the import says so and ends, the old file kept.
  EXPECT_EQ(run("cp " + Quote(kFixture) + " limited.txt && (ulimit -f 2 && exec " + bin +
                " --import staff.csv --output limited.txt 2> err.txt)"),
            1);
  EXPECT_EQ(ReadFile(dir + "/err.txt"), "staffcards: 'limited.txt': not saved: File too large\n");
  EXPECT_EQ(ReadFile(dir + "/limited.txt"), ReadFile(kFixture));
}

// Whatever comes in, the import holds no more than a few megabytes: a field
// of 256 MiB, and a million rows, each piped in.
TEST(Program, TheImportsMemoryStaysBounded) {
  ScratchDir scratch(E2E_PREFIX "dir-");
  const std::string dir = scratch.path(), bin = STAFFCARDS_BIN;
  const struct {
    const char* what;
    std::string feed;
  } inputs[] = {{"one field of 256 MiB", "head -c 268435456 /dev/zero | tr '\\0' a"},
                {"a million rows", "yes 'Иванов И.И.,инженер,1.2.2003,Москва' | head -n 1000000"}};
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.what);
    const Peak run =
        RunMeasured("cd " + Quote(dir) + " && " + in.feed + " | " + bin + " --import - --output out.txt 2>/dev/null");
    EXPECT_EQ(run.status, 1);  // both are errors: too long, too many
    EXPECT_LT(run.peak_kib, 24 * 1024) << "KiB at the peak";
  }
}

TEST(Program, AFileNamedOnTheCommandLineOpensAtTheStart) {
  Tmux::Options o = Utf8();
  o.command = std::string(STAFFCARDS_BIN) + " " + Quote(kFixture);  // any length, any directory
  Tmux t(o);
  const TermScreen s = t.Settle(Started);
  const auto names = FixtureNames(false);
  for (int r = 1; r <= 18; ++r) EXPECT_EQ(Trim(s.Row(r + 4, 2, 31)), names[static_cast<std::size_t>(r - 1)]) << r;
  EXPECT_TRUE(All(s, 2, 5, 31, 5, kWhiteOnBlack));

  Tmux::Options m = Utf8();
  m.command = std::string(STAFFCARDS_BIN) + " no-such-file.txt";
  Tmux missing(m);
  const TermScreen box = missing.Settle(Started);
  EXPECT_EQ(box.Row(12, 28, 50), "Ошибка: Файл не найден!");
  EXPECT_EQ(Trim(box.Row(5, 2, 31)), "");  // over the empty table
  EXPECT_EQ(missing.Display("#{cursor_flag}"), "0");  // hidden, on the message, as from the menu
  EXPECT_EQ(missing.Display("#{cursor_x},#{cursor_y}"), "27,11");
  missing.Keys({"x"});
  EXPECT_EQ(missing.Settle().Row(12, 2, 31), std::string(30, ' '));
}

// diff and merge, as a table: what they print or write, and how they exit.
TEST(Program, DiffAndMergeOfTwoLists) {
  ScratchDir scratch(E2E_PREFIX "dir-");
  const std::string dir = scratch.path(), bin = STAFFCARDS_BIN;
  const auto card = [](const char* name) { return std::string(name) + "\r\nx\r\n1.1.2000\r\nq\r\n"; };
  ASSERT_TRUE(WriteFile(dir + "/base.txt", card("A") + card("B") + card("B")));
  ASSERT_TRUE(WriteFile(dir + "/mine.txt", card("A") + card("B") + card("B") + card("C")));  // C added
  ASSERT_TRUE(WriteFile(dir + "/theirs.txt", card("B") + card("D") + card("B")));            // A gone, D added
  ASSERT_TRUE(WriteFile(dir + "/again.txt", card("B") + card("B") + card("A") + card("C")));  // mine in another order
  ASSERT_TRUE(WriteFile(dir + "/taken.txt", "x"));
  const struct {
    const char* args;
    int status;
    std::string out;   // standard output
    const char* file;  // what it wrote, if anything
    std::string bytes;
  } cases[] = {
      {"diff mine.txt theirs.txt", 1, "-A\tx\t1.1.2000\tq\n-C\tx\t1.1.2000\tq\n+D\tx\t1.1.2000\tq\n", nullptr, ""},
      {"diff mine.txt again.txt", 0, "", nullptr, ""},
      {"diff base.txt mine.txt", 1, "+C\tx\t1.1.2000\tq\n", nullptr, ""},
      {"diff mine.txt missing.txt", 2, "", nullptr, ""},
      {"diff mine.txt", 2, "", nullptr, ""},
      {"merge mine.txt theirs.txt base.txt --output m.txt", 0, "", "m.txt", card("B") + card("B") + card("C") + card("D")},
      {"merge mine.txt theirs.txt --output u.txt", 0, "", "u.txt",
       card("A") + card("B") + card("B") + card("C") + card("D")},
      {"merge mine.txt theirs.txt --output taken.txt", 1, "", "taken.txt", "x"},
      {"merge mine.txt theirs.txt --output taken.txt --force", 0, "", "taken.txt",
       card("A") + card("B") + card("B") + card("C") + card("D")},
      {"merge mine.txt theirs.txt", 2, "", nullptr, ""},
      {"merge mine.txt --output n.txt", 2, "", "n.txt", ""},
      {"diff a.txt b.txt --export x", 2, "", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const int status =
        WEXITSTATUS(system(("cd " + Quote(dir) + " && " + bin + " " + c.args + " > out.txt 2> err.txt").c_str()));
    EXPECT_EQ(status, c.status) << ReadFile(dir + "/err.txt");
    EXPECT_EQ(ReadFile(dir + "/out.txt"), c.out);
    if (c.file) {
      EXPECT_EQ(ReadFile(dir + "/" + c.file), c.bytes);
    }
    // A difference is no error: only errors and refusals say something.
    const bool refused = c.status == 2 || (c.status == 1 && std::string(c.args).rfind("merge", 0) == 0);
    EXPECT_EQ(ReadFile(dir + "/err.txt").empty(), !refused) << ReadFile(dir + "/err.txt");
  }
}
