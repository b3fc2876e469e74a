// The command line: the card index on the terminal, or a card file turned
// into CSV or XLSX and back for spreadsheets and scripts.
#include <dlfcn.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exchange/module.hpp"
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
    "NO_COLOR set and not empty draws the screen without colours, the\n"
    "highlights in reverse video.\n"
    "\n"
    "Exit status: 0 done; 1 a file could not be read or written, or the CSV\n"
    "has wrong rows (nothing is written then); 2 a usage error; 128+N ended by\n"
    "signal N, after writing any unsaved list to an emergency copy.\n";

[[noreturn]] void UsageError(const std::string& what) {
  std::fprintf(stderr, "staffcards: %s\nTry 'staffcards --help'.\n", what.c_str());
  std::exit(2);
}

void SayLine(const char* line) { std::fprintf(stderr, "%s\n", line); }

// Where the exchange module is: beside the installed program's library
// directory, beside the binary in the build tree, and where it was to be
// installed when the program cannot tell where it runs from.
std::vector<std::string> ModulePaths() {
  std::vector<std::string> paths;
  std::string self(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n > 0) {
    self.resize(static_cast<std::size_t>(n));
    const std::string dir = self.substr(0, self.rfind('/') + 1);
    paths.push_back(dir + STAFFCARDS_MODULE_RELDIR "/exchange.so");
    paths.push_back(dir + "exchange.so");
  }
  paths.push_back(STAFFCARDS_MODULE_DIR "/exchange.so");
  return paths;
}

int RunExchange(bool exporting, const std::string& from, const std::string& to) {
  std::string why = "not found";
  for (const std::string& path : ModulePaths()) {
    if (::access(path.c_str(), F_OK) != 0) continue;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      why = ::dlerror();
      continue;
    }
    if (auto entry = reinterpret_cast<ExchangeEntry>(::dlsym(module, kExchangeEntry)))
      return entry(exporting ? 1 : 0, from.c_str(), to.c_str(), SayLine);
    why = path + ": no entry point";
  }
  Say("cannot load the CSV and XLSX formats (exchange.so): " + why);
  return 1;
}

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
  if (exporting) return RunExchange(true, export_file, output);
  if (importing) {
    if (output.empty()) UsageError("--import needs --output FILE, the card file to write");
    return RunExchange(false, import_file, output);
  }
  if (cli.count("--output")) UsageError("--output goes with --export or --import");
  if (file == "-") UsageError("the card index reads the keyboard from standard input; name the card file");
  return RunOnTerminal(file);
}
