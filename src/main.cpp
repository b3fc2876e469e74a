#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "term/restore.hpp"
#include "term/terminal.hpp"
#include "ui/app.hpp"

namespace {
const char kUsage[] =
    "Usage: staffcards [--help | --version]\n"
    "A card index of a firm's employees for the text terminal.\n"
    "F10 opens the menu, Up and Down move through the table, Enter shows a card,\n"
    "Esc quits. Alt+0 works as F10 where the terminal keeps F10 for itself.\n";

// The program on the terminal. Ended from outside (a hangup, a termination
// request, the input gone), it keeps unsaved work in an emergency copy and
// then dies by that signal, the terminal given back first.
int RunOnTerminal() {
  SetLocaleFromEnvironment();
  std::string error;
  auto terminal = Terminal::Open(error);
  if (!terminal) {
    std::fprintf(stderr, "staffcards: %s\n", error.c_str());
    return 1;
  }
  App app(*terminal);
  terminal->Attach(&app.con);
  int signal = 0;
  int status = 0;
  try {
    status = app.Run();
  } catch (const EndRequest& end) {
    signal = end.signal;
  }
  if (signal == 0) {
    terminal.reset();
    return status;
  }
  const std::string note = app.Rescue(std::getenv("HOME"));
  terminal.reset();
  if (!note.empty()) std::fprintf(stderr, "staffcards: %s\n", note.c_str());
  std::fflush(stderr);
  restore::DieBy(signal);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::printf("staffcards %s\n", STAFFCARDS_VERSION);
      return 0;
    }
    std::fputs(kUsage, stderr);
    return 2;
  }
  return RunOnTerminal();
}
