// What the end-to-end tests share: looking at the screen, and starting the
// program in ways that let a test see what it leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "colours.hpp"
#include "core/cardformat.hpp"
#include "core/cp866.hpp"
#include "reference_sort.hpp"
#include "tmux.hpp"

namespace e2e {

inline const std::string kFixture = std::string(FIXTURES_DIR) + "/staff60.txt";

inline bool Started(const TermScreen& s) { return s.rows.size() >= 24 && s.Row(1).find("Файл") != std::string::npos; }

// The cell's colours as DOS colours.
inline Pair Of(const TermScreen& s, int x, int y) { return {Dos(s.At(x, y).fg), Dos(s.At(x, y).bg)}; }
inline bool All(const TermScreen& s, int x1, int y1, int x2, int y2, Pair c) {
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) {
      const Pair got = Of(s, x, y);
      if (got != c) return false;
    }
  return true;
}

inline std::string Trim(std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

// The fixture's names in file order, or in the order of the name sort done
// here as it is stated, independently of the program's: a selection sort
// whose passes take the earliest of the smallest names by signed bytes over
// the shorter length, exchanging it to the front.
inline std::vector<std::string> FixtureNames(bool sorted) {
  const std::string bytes = ReadFile(kFixture);
  std::vector<std::string> names;  // CP866
  for (std::size_t at = 0, line = 0; at < bytes.size(); ++line) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string text = bytes.substr(at, end - at);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (line % 4 == 0) names.push_back(text.substr(0, 29));
    at = end + 1;
  }
  if (sorted) SelectionSort(names, [](const std::string& a, const std::string& b) { return BelowBySignedBytes(a, b); });
  std::vector<std::string> out;
  for (const std::string& n : names) out.push_back(Trim(cp866::ToUtf8(n)));
  return out;
}

inline Tmux::Options Utf8(Tmux::Options o = {}) {
  o.env.push_back("LANG=C.UTF-8");
  return o;
}

// staffcards run from a shell that says something before and after it, so
// that the pane stays alive to be looked at once the program has ended.
inline Tmux::Options UnderShell(const std::string& env = "") {
  Tmux::Options o = Utf8();
  o.command = "echo BEFORE; " + (env.empty() ? std::string() : env + " ") + STAFFCARDS_BIN +
              "; echo exit=$?; exec sleep 600";
  return o;
}

// The shell's "exit=N" line, empty while the program runs.
inline std::string ExitLine(const TermScreen& s) {
  for (const auto& r : s.rows) {
    std::string line;
    for (const auto& c : r) line += c.ch;
    if (line.rfind("exit=", 0) == 0) return line.substr(0, line.find_last_not_of(' ') + 1);
  }
  return "";
}
inline bool ShellBack(const TermScreen& s) { return !ExitLine(s).empty(); }

// After the program: the shell's screen from before it, the exit status,
// the alternate screen left and the cursor shown.
inline void ExpectTerminalBack(Tmux& t, int timeout_ms, const std::string& exit_line) {
  const TermScreen s = t.Settle(ShellBack, timeout_ms);
  ASSERT_TRUE(ShellBack(s));
  EXPECT_EQ(Trim(s.Row(1)), "BEFORE");
  EXPECT_EQ(ExitLine(s), exit_line);
  EXPECT_EQ(t.Display("#{alternate_on}"), "0");
  EXPECT_EQ(t.Display("#{cursor_flag}"), "1");
}

// Opens the fixture through the menu, from the test's own directory: the
// prompt takes 12 characters.
inline void OpenFixture(Tmux& t) {
  std::system(("cp " + Quote(kFixture) + " " + Quote(t.Tmp() + "/staff60.txt")).c_str());
  t.Keys({"F10", "Enter", "Down", "Enter"});
  t.Literal("staff60.txt");
  t.Keys({"Enter"});
}

// The keys that step `n` of the README's "First steps" tells a newcomer to
// press ("2. Press F10, Right, Enter, Enter: ..."), as tmux names them, so
// that the tests follow the README to the letter.
inline std::vector<std::string> ReadmeKeys(int n) {
  const std::string readme = ReadFile(README_PATH);
  const std::size_t steps = readme.find("## First steps");
  const std::string mark = "\n" + std::to_string(n) + ". Press ";
  const std::size_t at = readme.find(mark, steps);
  if (steps == std::string::npos || at == std::string::npos) {
    ADD_FAILURE() << "no step " << n << " with keys in the README's First steps";
    return {};
  }
  const std::size_t from = at + mark.size(), to = readme.find(':', from);
  std::vector<std::string> keys;
  std::stringstream list(readme.substr(from, to - from));
  for (std::string key; std::getline(list, key, ',');) {
    key.erase(0, key.find_first_not_of(" \n"));
    keys.push_back(key);
  }
  return keys;
}

// "Сотрудник" / "Добавить" through the menu as the README says, hired
// 1.2.2003 in Москва.
inline void AddEmployee(Tmux& t, const std::string& name, const std::string& post = "инженер") {
  t.Keys(ReadmeKeys(2));
  for (const std::string& field : {name, post, std::string("1.2.2003"), std::string("Москва")}) {
    t.Literal(field);
    t.Keys({"Enter"});
  }
  t.Settle();
}

// The program's process id, under the shell of UnderShell; 0 when there is
// none.
inline int ProgramPid(Tmux& t) {
  const int shell_pid = t.PanePid();
  if (shell_pid <= 0) return 0;
  const std::string shell = std::to_string(shell_pid);
  return std::atoi(ReadFile("/proc/" + shell + "/task/" + shell + "/children").c_str());
}

// Sends sig to one process: never to a process group, which a pid of 0 or
// -1 from a failed lookup would mean (the test's own included).
inline bool SignalProgram(int pid, int sig) {
  if (pid <= 0) {
    ADD_FAILURE() << "no process to signal (pid " << pid << ")";
    return false;
  }
  return ::kill(pid, sig) == 0;
}

}  // namespace e2e
