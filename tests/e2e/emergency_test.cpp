// Unsaved work when the program is ended from outside: a hangup or a
// termination request writes it to an emergency copy, and says where.
#include <gtest/gtest.h>

#include <filesystem>

#include <signal.h>
#include <sys/stat.h>

#include "helpers.hpp"

using namespace e2e;

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The program ended by sig; what the shell's screen shows afterwards.
TermScreen EndBy(Tmux& t, int sig) {
  if (!SignalProgram(ProgramPid(t), sig)) return {};
  const TermScreen s = t.Settle(ShellBack, 5000);
  EXPECT_EQ(ExitLine(s), "exit=" + std::to_string(128 + sig));
  EXPECT_EQ(t.Display("#{alternate_on}"), "0");
  return s;
}

// The program's line on standard error, joined where the terminal wrapped it.
std::string Said(const TermScreen& s) {
  const int rows = static_cast<int>(s.rows.size());
  for (int y = 1; y <= rows; ++y) {
    if (s.Row(y).rfind("staffcards:", 0) != 0) continue;
    std::string line = Trim(s.Row(y));
    // A row written to its last column goes on in the next, unless that is
    // the shell's or another message; a blank in the last column after a
    // letter in the one before is the space where the line wrapped.
    const auto ch = [&](int x, int row) {
      const auto& cells = s.rows[static_cast<std::size_t>(row - 1)];
      return x <= static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(x - 1)].ch : std::string(" ");
    };
    const auto goes_on = [&](int row) {
      if (row >= rows) return false;
      const std::string next = Trim(s.Row(row + 1));
      if (next.empty() || next.rfind("exit=", 0) == 0 || next.rfind("staffcards:", 0) == 0) return false;
      return ch(80, row) != " " || ch(79, row) != " ";
    };
    while (goes_on(y)) {
      if (ch(80, y) == " ") line += " ";
      line += Trim(s.Row(++y));
    }
    return line;
  }
  return "";
}

std::vector<std::string> NamesIn(const std::string& path) {
  const std::string bytes = ReadFile(path);
  CardList l;
  CardReader r(bytes.data(), bytes.size());
  LoadCards(r, l);
  std::vector<std::string> out;
  for (const persone* p = l.beg.get(); p; p = p->next.get()) out.push_back(cp866::ToUtf8(p->name));
  return out;
}

}  // namespace

TEST(EmergencyCopy, AHangupWritesTheChangedListBesideItsCardFile) {
  Tmux t(UnderShell());
  t.Settle(Started);
  OpenFixture(t);
  t.Settle();
  AddEmployee(t, "Новиков Н.Н.");
  const TermScreen s = EndBy(t, SIGHUP);
  EXPECT_EQ(Said(s), "staffcards: the unsaved card list was written to staff60.txt.save");
  std::vector<std::string> want = FixtureNames(false);
  want.push_back("Новиков Н.Н.");
  EXPECT_EQ(NamesIn(t.Tmp() + "/staff60.txt.save").size(), want.size());
  const std::vector<std::string> names = NamesIn(t.Tmp() + "/staff60.txt.save");
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), want.back());
  EXPECT_EQ(ReadFile(t.Tmp() + "/staff60.txt"), ReadFile(kFixture));  // the card file itself untouched
}

TEST(EmergencyCopy, ANewListGoesToTheCurrentDirectoryNeverOverAnotherFile) {
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "staffcards.save taken" : "a free name");
    Tmux t(UnderShell());
    if (taken) std::system(("printf keep > " + Quote(t.Tmp() + "/staffcards.save")).c_str());
    t.Settle(Started);
    AddEmployee(t, "Первый П.П.");
    const TermScreen s = EndBy(t, SIGTERM);
    const std::string name = taken ? "staffcards.save.1" : "staffcards.save";
    EXPECT_EQ(Said(s), "staffcards: the unsaved card list was written to " + name);
    EXPECT_EQ(NamesIn(t.Tmp() + "/" + name), std::vector<std::string>{"Первый П.П."});
    if (taken) {
      EXPECT_EQ(ReadFile(t.Tmp() + "/staffcards.save"), "keep");
    }
  }
}

TEST(EmergencyCopy, NothingUnsavedWritesNothing) {
  {
    Tmux t(UnderShell());
    t.Settle(Started);
    OpenFixture(t);
    t.Settle();
    const TermScreen s = EndBy(t, SIGHUP);  // opened, not changed
    EXPECT_EQ(Said(s), "");
    EXPECT_FALSE(Exists(t.Tmp() + "/staff60.txt.save"));
  }
  {
    Tmux t(UnderShell());
    t.Settle(Started);
    AddEmployee(t, "Сохранённый");
    t.Keys({"F10", "Enter", "Down", "Down", "Enter"});
    t.Literal("saved.txt");
    t.Keys({"Enter"});
    t.Settle();
    const TermScreen s = EndBy(t, SIGTERM);  // saved since the change
    EXPECT_EQ(Said(s), "");
    EXPECT_FALSE(Exists(t.Tmp() + "/saved.txt.save"));
  }
  {
    Tmux t(UnderShell());
    t.Settle(Started);
    AddEmployee(t, "Ушедший");
    t.Keys({"Escape"});  // Esc loses unsaved work, as it always did
    ExpectTerminalBack(t, 3000, "exit=0");
    EXPECT_FALSE(Exists(t.Tmp() + "/staffcards.save"));
  }
}

// A card file in a directory the user cannot write: the copy goes home,
// under the card file's name, with the card file's mode.
TEST(EmergencyCopy, ADirectoryThatTakesNoFileSendsTheCopyHome) {
  ScratchDir scratch(E2E_PREFIX "dir-");  // its directory: the card file's and home
  const std::string dir = scratch.path(), ro = dir + "/ro", home = dir + "/home";
  ::chmod(dir.c_str(), 0755);
  ::mkdir(ro.c_str(), 0755);
  ::mkdir(home.c_str(), 0700);
  ::chmod(home.c_str(), 0777);  // whatever the umask
  std::system(("cp " + Quote(kFixture) + " " + Quote(ro + "/staff60.txt")).c_str());
  ::chmod((ro + "/staff60.txt").c_str(), 0640);
  ::chmod(ro.c_str(), 0555);
  // Root may write any directory: the program runs as nobody then, from a
  // copy that nobody may run wherever the build tree is.
  const std::string as_user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  if (::geteuid() == 0) ::chown((ro + "/staff60.txt").c_str(), 65534, 65534);
  const std::string bin = dir + "/staffcards";
  std::system(("cp " + Quote(STAFFCARDS_BIN) + " " + Quote(bin) + " && chmod 755 " + Quote(bin)).c_str());
  Tmux::Options o = Utf8();
  o.cwd = ro;
  o.command = "echo BEFORE; " + as_user + "env -u XDG_STATE_HOME HOME=" + Quote(home) + " " + Quote(bin) +
              " staff60.txt; echo exit=$?; exec sleep 600";
  Tmux t(o);
  t.Settle(Started);
  AddEmployee(t, "Новиков Н.Н.");
  const TermScreen s = EndBy(t, SIGHUP);
  EXPECT_EQ(Said(s), "staffcards: the unsaved card list was written to " + home + "/staff60.txt.save");
  const std::vector<std::string> names = NamesIn(home + "/staff60.txt.save");
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "Новиков Н.Н.");
  struct stat st;
  ASSERT_EQ(::stat((home + "/staff60.txt.save").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The copy holds the list: its journal, in the state directory since the
  // card file's directory takes none, is gone with the hangup.
  const std::string state = home + "/.local/state/staffcards";
  ASSERT_TRUE(std::filesystem::is_directory(state));
  EXPECT_TRUE(std::filesystem::is_empty(state));

  // kill -9 instead: the journal in the state directory gives the list back.
  ASSERT_EQ(::unlink((home + "/staff60.txt.save").c_str()), 0);
  Tmux again(o);
  again.Settle(Started);
  AddEmployee(again, "Убитый");
  const int pid = ProgramPid(again);
  ASSERT_TRUE(SignalProgram(pid, SIGKILL));
  for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i) ::usleep(10000);  // reaped by its shell
  EXPECT_FALSE(std::filesystem::is_empty(state));
  const std::string recover = "cd " + Quote(ro) + " && " + as_user + "env -u XDG_STATE_HOME HOME=" + Quote(home) +
                              " " + Quote(bin) + " --recover staff60.txt 2>/dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(recover.c_str())), 0);
  const std::vector<std::string> back = NamesIn(home + "/staff60.txt.save");
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back.back(), "Убитый");
  EXPECT_TRUE(std::filesystem::is_empty(state));
  ::chmod(ro.c_str(), 0755);  // for the cleanup
}

// Interrupt and quit sent from outside keep unsaved work as a termination
// request does (the keys Ctrl+C and Ctrl+\ send no signal here).
TEST(EmergencyCopy, AnInterruptOrAQuitFromOutsideKeepsTheList) {
  for (const int sig : {SIGINT, SIGQUIT}) {
    SCOPED_TRACE(sig);
    Tmux t(UnderShell());
    t.Settle(Started);
    AddEmployee(t, "Прерванный");
    const TermScreen s = EndBy(t, sig);
    EXPECT_EQ(Said(s), "staffcards: the unsaved card list was written to staffcards.save");
    EXPECT_EQ(NamesIn(t.Tmp() + "/staffcards.save"), std::vector<std::string>{"Прерванный"});
    EXPECT_EQ(ExitLine(s), "exit=" + std::to_string(128 + sig));
  }
}

// A crash leaves the journal, and says how to get the list back; the
// recovery at the next start with the file writes the copy and says so
// before the screen opens and again at the end.
TEST(EmergencyCopy, ACrashLeavesTheJournalAndTheNextStartRecoversIt) {
  Tmux t(UnderShell());
  t.Settle(Started);
  OpenFixture(t);
  t.Settle();
  AddEmployee(t, "Упавший");
  const TermScreen s = EndBy(t, SIGSEGV);
  std::string screen;  // the rows one after another, as the terminal wrapped the line
  for (int y = 1; y <= static_cast<int>(s.rows.size()); ++y) screen += s.Row(y);
  EXPECT_NE(screen.find("staffcards: ended by signal 11; staffcards --recover staff60.txt gives back the unsaved list"),
            std::string::npos)
      << screen;
  EXPECT_TRUE(Exists(t.Tmp() + "/.staff60.txt.staffcards-journal"));
  EXPECT_FALSE(Exists(t.Tmp() + "/staff60.txt.save"));  // no copy from a crash: the journal is it

  const std::string run = "cd " + Quote(t.Tmp()) + " && HOME=" + Quote(t.Tmp()) + " ";
  // At the start with the file: recovered first, then the file itself opens.
  const std::string cmd = run + "TERM=tmux-256color " + STAFFCARDS_BIN + " staff60.txt 2> " + Quote(t.Tmp() + "/said.txt");
  Tmux::Options o = Utf8();
  o.command = cmd + "; echo exit=$?; exec sleep 600";
  Tmux start(o);
  start.Settle(Started);
  start.Keys({"Escape"});
  start.Settle(ShellBack, 5000);
  const std::string said = ReadFile(t.Tmp() + "/said.txt");
  const std::string line = "staffcards: recovered 1 change of ";
  EXPECT_EQ(said.find(line), 0u) << said;
  EXPECT_NE(said.find(line, 1), std::string::npos) << said;  // said again at the end
  EXPECT_NE(said.find(" to " + t.Tmp() + "/staff60.txt.save\n"), std::string::npos) << said;
  std::vector<std::string> want = FixtureNames(false);
  want.push_back("Упавший");
  EXPECT_EQ(NamesIn(t.Tmp() + "/staff60.txt.save"), want);
  EXPECT_FALSE(Exists(t.Tmp() + "/.staff60.txt.staffcards-journal"));
  EXPECT_EQ(std::system((run + STAFFCARDS_BIN + " --recover staff60.txt 2>/dev/null").c_str()) >> 8, 1);
}

// Where no place takes a journal (here a file-size limit below the list's
// size), the first change says so on the screen, a crash note promises no
// recovery, and a clean end says it again.
TEST(EmergencyCopy, WhereNoJournalCanBeWrittenNothingIsPromised) {
  for (const bool crash : {true, false}) {
    SCOPED_TRACE(crash ? "a crash" : "Esc");
    Tmux t(UnderShell("ulimit -f 2;"));
    t.Settle(Started);
    OpenFixture(t);
    t.Settle();
    AddEmployee(t, "Незащищённый");
    EXPECT_EQ(t.Settle().Row(12, 20, 59), "Внимание: изменения не защищены от сбоя!");
    t.Keys({"Enter"});
    EXPECT_EQ(t.Settle().Row(12).find("Внимание"), std::string::npos);
    t.Keys({"Down"});  // a later change says nothing more
    AddEmployee(t, "Второй");
    EXPECT_EQ(t.Settle().Row(12).find("Внимание"), std::string::npos);
    if (crash) {
      const TermScreen s = EndBy(t, SIGSEGV);
      EXPECT_EQ(Said(s), "staffcards: ended by signal 11; the unsaved changes could not be journalled and are lost");
    } else {
      t.Keys({"Escape"});
      const TermScreen s = t.Settle(ShellBack, 5000);
      const std::string said = Said(s);
      EXPECT_EQ(said.rfind("staffcards: changes could not be journalled (" + t.Tmp(), 0), 0u) << said;
      const std::string end = ": File too large): they were not protected from a crash";
      EXPECT_EQ(said.substr(said.size() - std::min(said.size(), end.size())), end) << said;
    }
    EXPECT_FALSE(Exists(t.Tmp() + "/.staff60.txt.staffcards-journal"));
  }
}

// The crash note names the card file as the shell takes it back.
TEST(EmergencyCopy, TheCrashNoteQuotesTheFileForTheShell) {
  ScratchDir scratch(E2E_PREFIX "dir-");
  std::system(("cp " + Quote(kFixture) + " " + Quote(scratch.path() + "/my staff's.txt")).c_str());
  Tmux::Options o = Utf8();
  o.cwd = scratch.path();
  o.command = "echo BEFORE; HOME=" + Quote(scratch.path()) + " " + STAFFCARDS_BIN +
              " \"my staff's.txt\"; echo exit=$?; exec sleep 600";
  Tmux t(o);
  t.Settle(Started);
  AddEmployee(t, "Кавычкин");
  const TermScreen s = EndBy(t, SIGSEGV);
  EXPECT_EQ(Said(s), "staffcards: ended by signal 11; staffcards --recover 'my staff'\\''s.txt' gives back the "
                     "unsaved list");
}

namespace {

// A card as AddEmployee types it, as the card file holds it.
std::string Added(const std::string& name) {
  return cp866::FromUtf8(name + "\r\nинженер\r\n1.2.2003\r\nМосква\r\n");
}

void SaveAs(Tmux& t, const std::string& name) {
  t.Keys({"F10", "Enter", "Down", "Down", "Enter"});
  t.Literal(name);
  t.Keys({"Enter"});
}

}  // namespace

// Esc with unsaved changes: the screen ends at once, the list is kept, one
// line says how to get it back, and that gives back the exact list.
TEST(EmergencyCopy, EscKeepsTheUnsavedListForRecoverDiscarded) {
  Tmux t(UnderShell());
  t.Settle(Started);
  OpenFixture(t);
  t.Settle();
  AddEmployee(t, "Новиков Н.Н.");
  AddEmployee(t, "Петров П.П.");
  t.Keys({"Escape"});
  const TermScreen s = t.Settle(ShellBack, 5000);
  EXPECT_EQ(ExitLine(s), "exit=0");
  EXPECT_EQ(Said(s), "staffcards: 2 unsaved changes discarded; staffcards --recover --discarded staff60.txt gives "
                     "them back");
  EXPECT_EQ(ReadFile(t.Tmp() + "/staff60.txt"), ReadFile(kFixture));  // the card file as it was
  const auto run = [&](const std::string& args) {
    return WEXITSTATUS(std::system(("cd " + Quote(t.Tmp()) + " && HOME=" + Quote(t.Tmp()) + " XDG_STATE_HOME=" +
                                    Quote(t.Tmp() + "/.local/state") + " " + STAFFCARDS_BIN + " " +
                                    args + " > out.txt 2> err.txt")
                                       .c_str()));
  };
  EXPECT_EQ(run("--recover --discarded --list staff60.txt"), 0);
  EXPECT_NE(ReadFile(t.Tmp() + "/out.txt").find("  2 changes  " + t.Tmp() + "/staff60.txt\n"), std::string::npos)
      << ReadFile(t.Tmp() + "/out.txt");
  EXPECT_FALSE(Exists(t.Tmp() + "/staff60.txt.save"));
  EXPECT_EQ(run("--recover --discarded staff60.txt"), 0) << ReadFile(t.Tmp() + "/err.txt");
  EXPECT_EQ(ReadFile(t.Tmp() + "/staff60.txt.save"),
            ReadFile(kFixture) + Added("Новиков Н.Н.") + Added("Петров П.П."));
  EXPECT_EQ(run("--recover --discarded other.txt"), 1);
}

// Two programs on one card file, each adding a card: the second save
// merges, says so, and the file holds both.
TEST(EmergencyCopy, TwoProgramsOnOneFileBothKeepTheirCards) {
  Tmux a(UnderShell());
  Tmux::Options o = UnderShell();
  o.cwd = a.Tmp();
  Tmux b(o);
  a.Settle(Started);
  b.Settle(Started);
  OpenFixture(a);
  a.Settle();
  b.Keys({"F10", "Enter", "Down", "Enter"});
  b.Literal("staff60.txt");
  b.Keys({"Enter"});
  b.Settle();
  AddEmployee(a, "Первый");
  AddEmployee(b, "Второй");
  SaveAs(a, "staff60.txt");
  a.Settle();
  SaveAs(b, "staff60.txt");
  const TermScreen s = b.Settle();
  EXPECT_NE(s.Row(12).find("Файл был изменён другой программой: изменения объединены."), std::string::npos)
      << s.Row(12);
  EXPECT_EQ(ReadFile(a.Tmp() + "/staff60.txt"), ReadFile(kFixture) + Added("Первый") + Added("Второй"));
}
