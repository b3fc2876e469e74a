/*
 * Answers --help and --version without opening the terminal; otherwise runs the application on it
 * and returns the application's status, with 2 for bad arguments and 1 for no usable terminal.
 */
#include <clocale>
#include <cstdio>
#include <cstring>

#include "term/terminal.hpp"
#include "ui/app.hpp"

namespace {
const char kUsage[] =
    "Usage: staffcards [--help | --version]\n"
    "A card index of a firm's employees for the text terminal.\n"
    "F10 opens the menu, Up and Down move through the table, Enter shows a card,\n"
    "Esc quits. Alt+0 works as F10 where the terminal keeps F10 for itself.\n";
}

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
  // Must precede any key read: the key decoder's mbrtowc splits bytes by this locale.
  std::setlocale(LC_ALL, "");
  std::string error;
  auto terminal = Terminal::Open(error);
  if (!terminal) {
    std::fprintf(stderr, "staffcards: %s\n", error.c_str());
    return 1;
  }
  App app(*terminal);
  terminal->Attach(&app.con);
  const int status = app.Run();
  // Ends the terminal while the console it points to still lives; at scope end app would go first.
  terminal.reset();
  return status;
}
