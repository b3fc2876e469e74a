// The command line: the card index on the terminal, or a card file turned
// into CSV and back for spreadsheets and scripts.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cardfile.hpp"
#include "core/csv.hpp"
#include "core/safefile.hpp"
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
  int status = 0;
  try {
    status = app.Run(path);
  } catch (const EndRequest& end) {
    signal = end.signal;
  }
  if (signal == 0) {
    terminal.reset();
    return status;
  }
  const std::string note = app.Rescue(std::getenv("HOME"));
  terminal.reset();
  if (!note.empty()) Say(note);
  std::fflush(stderr);
  restore::DieBy(signal);
}

bool ReadAll(int fd, std::string& out) {
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    else if (n == 0) return true;
    else if (errno != EINTR) return false;
  }
}

// The card file as CSV on standard output.
int Export(const std::string& path) {
  const int fd = OpenRegularForRead(path);
  if (fd < 0) {
    Say(path + ": cannot open the card file: " + std::strerror(errno ? errno : ENOENT));
    return 1;
  }
  CardList list;
  CardReader reader(fd);
  const LoadResult r = LoadCards(reader, list);
  const int read_errno = errno;
  ::close(fd);
  if (r.failed) {
    Say(path + ": cannot read the card file: " + std::strerror(read_errno));
    return 1;
  }
  if (r.adjusted) Say(path + ": the card file is damaged; values that did not fit were cut or filled in");
  const std::string csv = ExportCsv(list);
  if (std::fwrite(csv.data(), 1, csv.size(), stdout) != csv.size() || std::fflush(stdout) != 0) {
    Say(std::string("cannot write the CSV: ") + std::strerror(errno));
    return 1;
  }
  return 0;
}

// A card file made from a CSV file, all of it or nothing.
int Import(const std::string& csv_path, const std::string& output) {
  const int fd = ::open(csv_path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string csv;
  if (fd < 0 || !ReadAll(fd, csv)) {
    Say(csv_path + ": cannot read: " + std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return 1;
  }
  ::close(fd);
  CardList list;
  const std::vector<CsvProblem> problems = ImportCsv(csv, list);
  for (const CsvProblem& p : problems) std::fprintf(stderr, "%s:%ld: %s\n", csv_path.c_str(), p.line, p.reason.c_str());
  if (!problems.empty()) return 1;
  static const struct {
    SaveError error;
    const char* why;
  } kWhy[] = {{SaveError::kBadName, "not a regular file"},
              {SaveError::kNotWritable, "the file is write-protected; it was not replaced"},
              {SaveError::kHardLinked, "the file has other names (hard links); it was not replaced"},
              {SaveError::kGroupNotKept, "the file's group could not be kept; it was not replaced"}};
  const SaveError e = SaveFileAtomically(output, EncodeCards(list));
  if (e == SaveError::kNone) return 0;
  std::string why = std::strerror(errno);
  for (const auto& w : kWhy)
    if (w.error == e) why = w.why;
  Say(output + ": not saved: " + why);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  restore::IgnoreFileSizeSignal();
  CLI::App cli{"A card index of a firm's employees for the text terminal.\n"
               "F10 opens the menu, Up and Down move through the table, Enter shows a card,\n"
               "Esc quits. Alt+0 works as F10 where the terminal keeps F10 for itself.",
               "staffcards"};
  cli.set_version_flag("--version", std::string("staffcards ") + STAFFCARDS_VERSION);
  std::string file, export_file, import_file, output;
  auto* file_opt = cli.add_option("FILE", file, "card file to open at the start");
  auto* export_opt =
      cli.add_option("--export", export_file, "write the card file FILE to standard output as CSV (UTF-8)")
          ->type_name("FILE");
  auto* output_opt = cli.add_option("--output", output, "the card file that --import writes")->type_name("FILE");
  auto* import_opt =
      cli.add_option("--import", import_file, "make a card file from CSVFILE; needs --output")->type_name("CSVFILE");
  import_opt->needs(output_opt);
  output_opt->needs(import_opt);
  export_opt->excludes(import_opt)->excludes(file_opt);
  import_opt->excludes(file_opt);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return cli.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    cli.exit(e);
    return 2;  // a usage error, whatever CLI11 numbers it
  }
  if (!export_file.empty()) return Export(export_file);
  if (!import_file.empty()) return Import(import_file, output);
  return RunOnTerminal(file);
}
