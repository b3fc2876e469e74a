// The command line: the card index on the terminal, or a card file turned
// into CSV or XLSX and back for spreadsheets and scripts.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>

#include "exchange/exchange.hpp"
#include "term/restore.hpp"
#include "term/terminal.hpp"
#include "ui/app.hpp"

namespace {

void Say(const std::string& line) { std::fprintf(stderr, "staffcards: %s\n", line.c_str()); }

// The program on the terminal. Ended from outside (a hangup, a termination
// request, the input gone), it keeps unsaved work in an emergency copy and
// then dies by that signal, the terminal given back first.
int RunOnTerminal(const std::string& path) {
  SetLocaleFromEnvironment();
  std::string error;
  auto terminal = Terminal::Open(error);
  if (!terminal) {
    Say(error);
    return 1;
  }
  App app(*terminal);
  terminal->Attach(&app.con);
  int signal = 0;
  try {
    app.Run(path);
  } catch (const EndRequest& end) {
    signal = end.signal;
  }
  if (signal == 0) {
    terminal.reset();
    return 0;
  }
  const std::string note = app.Rescue(std::getenv("HOME"));
  terminal.reset();
  if (!note.empty()) Say(note);
  std::fflush(stderr);
  restore::DieBy(signal);
}

constexpr const char* kHelp =
    "Usage: staffcards [FILE]\n"
    "       staffcards --export CARDFILE [--output OUT]\n"
    "       staffcards --import IN --output CARDFILE\n"
    "       staffcards --help | --version\n"
    "\n"
    "A card index of a firm's employees for the text terminal, in Russian, with\n"
    "card files in code page 866. F10 opens the menu, Up and Down move through\n"
    "the table, Enter shows a card, Esc quits; Alt+0 works as F10 where the\n"
    "terminal keeps F10 for itself.\n"
    "\n"
    "  FILE               the card file to open at the start\n"
    "  --export CARDFILE  write the card file as CSV (UTF-8) to OUT or stdout\n"
    "  --import IN        make a card file from the CSV file IN\n"
    "  --output FILE      where --export or --import writes (- for stdout)\n"
    "  -h, --help         show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Wherever a file is named, - is standard input or standard output.\n"
    "\n"
    "Exit status: 0 done; 1 a file could not be read or written, or the CSV\n"
    "has wrong rows (nothing is written then); 2 a usage error; 128+N ended by\n"
    "signal N, after writing any unsaved list to an emergency copy.\n";

[[noreturn]] void UsageError(const std::string& what) {
  std::fprintf(stderr, "staffcards: %s\nTry 'staffcards --help'.\n", what.c_str());
  std::exit(2);
}

void SayLine(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  restore::IgnoreFileSizeSignal();
  CLI::App cli{"staffcards", "staffcards"};
  cli.set_help_flag();  // the program's own help text, for people
  bool help = false, version = false;
  std::string file, export_file, import_file, output;
  cli.add_flag("-h,--help", help);
  cli.add_flag("--version", version);
  cli.add_option("FILE", file);
  cli.add_option("--export", export_file);
  cli.add_option("--import", import_file);
  cli.add_option("--output", output);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    UsageError(e.what());
  }
  if (help) return std::fputs(kHelp, stdout) == EOF ? 1 : 0;
  if (version) return std::printf("staffcards %s\n", STAFFCARDS_VERSION) < 0 ? 1 : 0;
  const bool exporting = cli.count("--export") > 0, importing = cli.count("--import") > 0;
  if (exporting && importing) UsageError("--export and --import go one at a time");
  if ((exporting || importing) && !file.empty()) UsageError("FILE goes without --export or --import");
  if (exporting) return ExportCards(export_file, output, SayLine);
  if (importing) {
    if (output.empty()) UsageError("--import needs --output FILE, the card file to write");
    return ImportCards(import_file, output, SayLine);
  }
  if (cli.count("--output")) UsageError("--output goes with --export or --import");
  if (file == "-") UsageError("the card index reads the keyboard from standard input; name the card file");
  return RunOnTerminal(file);
}
