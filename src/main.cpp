// The command line: the card index on the terminal, or a card file turned
// into CSV or XLSX and back for spreadsheets and scripts.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cmdline.hpp"
#include "core/cardfile.hpp"
#include "core/emergency.hpp"
#include "core/fdio.hpp"
#include "core/journal.hpp"
#include "formats/module.hpp"
#include "formats/names.hpp"
#include "options.hpp"
#include "scripts/scripts.hpp"
#include "term/signals.hpp"
#include "term/terminal.hpp"
#include "ui/app.hpp"
#include "ui/said.hpp"

namespace {

void Say(const std::string& line) { std::fprintf(stderr, "staffcards: %s\n", line.c_str()); }

// The program on the terminal. Ended from outside (a hangup, a termination
// request, the input gone), it keeps unsaved work in an emergency copy and
// then dies by that signal, the terminal given back first.

const char* Home() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : nullptr;
}

// Stale journals of the file (of every list, without one) into emergency
// copies; what became of each.
std::vector<Recovery> Recover(const std::string& path) {
  CardFile file;
  file.SetPlaces(JournalStateDir(), Home() ? Home() : "");
  std::vector<Recovery> done;
  file.Recover(path, done);
  return done;
}

// The newest list given up unsaved of the file (of every card file,
// without one) as an emergency copy, or the list of them all.
int RecoverDiscarded(const std::string& path, bool listing) {
  const std::vector<DiscardedList> found = FindDiscarded(JournalStateDir(), path);
  if (found.empty()) {
    Say(path.empty() ? "no list was given up unsaved" : "no list of " + ShellWord(path) + " was given up unsaved");
    return 1;
  }
  std::vector<std::string> done;  // card files whose newest is written
  for (const DiscardedList& d : found) {
    const std::string name = d.cardfile.empty() ? std::string("a new list") : ShellWord(d.cardfile);
    const std::string changes = std::to_string(d.changes) + (d.changes == 1 ? " change" : " changes");
    if (listing) {
      std::printf("%s  %s  %s\n", When(d.time).c_str(), changes.c_str(), name.c_str());
      continue;
    }
    if (std::find(done.begin(), done.end(), d.cardfile) != done.end()) continue;  // an older one
    done.push_back(d.cardfile);
    const EmergencyCopy copy = SaveEmergencyCopy(d.cards, d.cardfile, Home());
    if (copy.path.empty()) {
      Say(name + ": the list given up could not be written: " + ErrorWords(copy.result.error));
      return 1;
    }
    Say("the list of " + name + " given up at " + When(d.time) + " with " + changes + " written to " +
        ShellWord(copy.path));
  }
  return 0;
}

// A card file for diff and merge: read whole, or the reason it is not.
bool ReadCards(const std::string& path, CardList& list) {
  if (path == "-") {
    CardReader reader(STDIN_FILENO);
    if (!LoadCards(reader, list).failed) return true;
    Say("standard input: cannot read: " + ErrorWords(errno));
    return false;
  }
  const Result r = LoadCardFile(path, list).result;
  if (!r.ok()) Say(Quoted(path) + ": " + Explain(r));
  return r.ok();
}

// The cards only in a, then those only in b: 0 the same cards, 1 not, 2 an
// error, as diff(1) has it.
int RunDiff(const std::vector<std::string>& files) {
  if (files.size() != 2) UsageError("diff takes two card files");
  CardList a, b;
  if (!ReadCards(files[0], a) || !ReadCards(files[1], b)) return 2;
  const std::vector<Change> changes = ChangesBetween(a, b);
  std::string out;
  for (const Change& c : changes) out += scripts::CardLine(c.kind == Change::kDelete ? '-' : '+', c.card);
  if (!WriteAll(STDOUT_FILENO, out)) {
    Say("cannot write to standard output: " + ErrorWords(errno));
    return 2;
  }
  return changes.empty() ? 0 : 1;
}

// MINE with THEIRS' adds and deletes since BASE, or with the cards it
// lacks, written with the safe save; an existing output only with --force.
int RunMerge(const std::vector<std::string>& files, const std::string& output, bool force) {
  if (files.size() != 2 && files.size() != 3) UsageError("merge takes MINE, THEIRS and perhaps BASE");
  if (output.empty()) UsageError("merge needs --output FILE");
  CardList mine, theirs, base;
  if (!ReadCards(files[0], mine) || !ReadCards(files[1], theirs) || (files.size() == 3 && !ReadCards(files[2], base)))
    return 1;
  std::vector<Change> changes = files.size() == 3 ? ChangesBetween(base, theirs) : ChangesBetween(mine, theirs);
  if (files.size() == 2) std::erase_if(changes, [](const Change& c) { return c.kind == Change::kDelete; });
  if (!Replay(mine, changes)) {
    Say("the merged list would hold more than " + std::to_string(kMaxRecords) + " employees; nothing written");
    return 1;
  }
  const std::string bytes = EncodeCards(mine);
  if (output == "-") return WriteAll(STDOUT_FILENO, bytes) ? 0 : 1;
  const Result r = force ? SaveFileAtomically(output, bytes) : SaveNewFile(output, bytes);
  if (r == Fault::kExists) {
    Say(Quoted(output) + " exists; --force replaces it");
    return 1;
  }
  if (!r.ok()) {
    Say(Quoted(output) + ": " + Explain(r));
    return 1;
  }
  return 0;
}

int RunOnTerminal(const std::string& path) {
  SetLocaleFromEnvironment();
  // What a program that died with this file's changes left, before the
  // screen opens; said again at the end, where it is not lost from view.
  std::vector<std::string> recovered;
  if (!path.empty())
    for (const Recovery& r : Recover(path)) recovered.push_back(Said(r));
  for (const std::string& line : recovered) std::fprintf(stderr, "%s\n", line.c_str());
  std::string error;
  auto terminal = Terminal::Open(error);
  if (!terminal) {
    Say(error);
    return 1;
  }
  App app(*terminal);
  app.file.SetPlaces(JournalStateDir(), Home() ? Home() : "");
  // The note a crash leaves says what --recover can give back, and never more.
  app.file.journal_changed = [](CardFile::Kept kept, const std::string& cardfile) {
    const std::string recover = cardfile.empty() ? "staffcards --recover" : "staffcards --recover " + ShellWord(cardfile);
    switch (kept) {
      case CardFile::Kept::kNothingUnsaved: signals::SetCrashNote(""); break;
      case CardFile::Kept::kAll: signals::SetCrashNote(recover + " gives back the unsaved list"); break;
      case CardFile::Kept::kEarlier:
        signals::SetCrashNote(recover + " gives back the list as it was before the changes that could not be "
                                        "journalled; those are lost");
        break;
      case CardFile::Kept::kNone:
        signals::SetCrashNote("the unsaved changes could not be journalled and are lost");
        break;
    }
  };
  terminal->Attach(&app.con);
  const auto say_notes = [&] {
    for (const std::string& line : recovered) std::fprintf(stderr, "%s\n", line.c_str());
    for (const std::string& line : app.notes()) std::fprintf(stderr, "%s\n", line.c_str());
  };
  int signal = 0;
  try {
    app.Run(path);
  } catch (const EndRequest& end) {
    signal = end.signal;
  }
  if (signal == 0) {
    terminal.reset();
    say_notes();
    return 0;
  }
  const std::string note = app.KeepInEmergencyCopy();
  terminal.reset();
  say_notes();
  if (!note.empty()) Say(note);
  std::fflush(stderr);
  signals::DieBy(signal);
}

// The help: how to call it, what it is, the options from their table, and
// what the environment and the exit status say.
std::string HelpText() {
  return UsageLines() +
         "\n"
         "A card index of a firm's employees for the text terminal, in Russian, with\n"
         "card files in code page 866. F10 opens the menu, Up and Down move through\n"
         "the table, Enter shows a card, Esc quits; Alt+0 works as F10 where the\n"
         "terminal keeps F10 for itself. The commands, for scripts (a file named\n"
         "as one opens as ./list):\n"
         "\n" +
         CommandLines() + "\nOptions ('staffcards COMMAND --help' shows a command's):\n" + OptionLines() +
         "\n"
         "Wherever a file is named, - is standard input or standard output.\n"
         "NO_COLOR set and not empty draws the screen without colours, the\n"
         "highlights in reverse video.\n"
         "\n"
         "Exit status: 0 done or found; 1 nothing found (list, delete), findings\n"
         "(check), cards that differ (diff), a file that could not be read or\n"
         "written, input with wrong rows or no employee (nothing is written then),\n"
         "or nothing to recover; 2 a usage error (and an error of diff); 128+N\n"
         "ended by signal N, after writing any unsaved list to an emergency copy.\n";
}

void SayLine(const char* line) { std::fprintf(stderr, "%s\n", line); }

// Where a module of the formats is: beside the installed program's library
// directory, beside the binary in the build tree, and where it was to be
// installed when the program cannot tell where it runs from.
std::vector<std::string> ModulePaths(const std::string& name) {
  std::vector<std::string> paths;
  std::string self(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n > 0) {
    self.resize(static_cast<std::size_t>(n));
    const std::string dir = DirOf(self) + "/";
    paths.push_back(dir + STAFFCARDS_MODULE_RELDIR "/" + name);
    paths.push_back(dir + name);
  }
  paths.push_back(STAFFCARDS_MODULE_DIR "/" + name);
  return paths;
}

// The entry point of the first module of that name that loads; nullptr,
// with why it did not, when none does. A module stays loaded to the end.
void* LoadEntry(const std::string& name, const char* entry, std::string& why) {
  why = "not found";
  for (const std::string& path : ModulePaths(name)) {
    if (::access(path.c_str(), F_OK) != 0) continue;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      why = ::dlerror();
      continue;
    }
    if (void* found = ::dlsym(module, entry)) return found;
    why = path + ": no entry point";
  }
  return nullptr;
}

// The workbooks' table, loaded the first time a workbook asks for it.
const Workbooks* LoadWorkbooks(std::string& why) {
  static std::string failed;
  static const Workbooks* table = [] {
    const auto entry = reinterpret_cast<WorkbooksEntry>(LoadEntry(kWorkbooksModule, kWorkbooksEntry, failed));
    return entry ? entry() : nullptr;
  }();
  if (!table) why = std::string("cannot load the XLSX format (") + kWorkbooksModule + "): " + failed;
  return table;
}

int RunFormats(bool exporting, const std::string& from, const std::string& to, const CsvStyle& style) {
  std::string why;
  if (auto entry = reinterpret_cast<FormatsEntry>(LoadEntry(kFormatsModule, kFormatsEntry, why)))
    return entry(exporting ? 1 : 0, from.c_str(), to.c_str(), &style, SayLine, LoadWorkbooks);
  Say(std::string("cannot load the CSV and XLSX formats (") + kFormatsModule + "): " + why);
  return 1;
}

// The command's one operand, or none: more is a usage error.
std::string OneOperand(const CommandLine& line, bool needed, const char* what) {
  if (line.operands.size() > 1) UsageError("extra operand " + Quoted(line.operands[1]));
  if (line.operands.empty() && needed) UsageError(std::string(Def(line.command).name) + " needs " + what);
  return line.operands.empty() ? std::string() : line.operands.front();
}

scripts::Selection SelectionOf(const CommandLine& line) {
  scripts::Selection s;
  s.find = line["--find"].values;
  s.where = line["--where"].values;
  s.from = line.One("--hired-from");
  s.to = line.One("--hired-to");
  return s;
}

scripts::Places PlacesNow() { return {JournalStateDir(), Home() ? Home() : ""}; }

// The CSV's encoding, mark and separator as export and import are given them.
CsvStyle StyleOf(const CommandLine& line) {
  CsvStyle style;
  if (const std::string enc = line.One("--encoding"); !enc.empty()) {
    const auto e = EncodingNamed(enc);
    if (!e) UsageError("--encoding: " + Quoted(enc) + " is none of utf-8, cp1251, cp866");
    style.encoding = *e;
  }
  style.bom = line.has("--bom") || line.has("--excel");
  if (line.has("--excel")) style.sep = ';';
  if (style.bom && (style.encoding == CsvEncoding::kCp1251 || style.encoding == CsvEncoding::kCp866))
    UsageError("a byte-order mark is for UTF-8, not " + line.One("--encoding"));
  return style;
}

int RunExport(const CommandLine& line) {
  const std::string file = OneOperand(line, true, "the card file to export");
  const std::string output = line.One("--output"), format = line.One("--format");
  const bool xlsx = format == "xlsx" || (format.empty() && IsXlsxName(output));
  if (!format.empty() && format != "csv" && format != "xlsx" && format != "json" && format != "vcard")
    UsageError("--format: " + Quoted(format) + " is none of csv, xlsx, json, vcard");
  const bool styled = line.has("--encoding") || line.has("--bom") || line.has("--excel");
  if (format == "vcard" || (format.empty() && HasExtension(output, ".vcf"))) {
    if (styled) UsageError("--encoding, --bom and --excel go with CSV; vCard is UTF-8");
    return scripts::ExportVcard(file, output);
  }
  if (format == "json") {
    if (styled) UsageError("--encoding, --bom and --excel go with CSV; JSON is UTF-8");
    scripts::ListRequest r;
    r.file = file;
    r.format = "json";
    r.output = output;
    return scripts::List(r);
  }
  if (xlsx && (styled || output.empty() || output == "-") )
    UsageError(styled ? "--encoding, --bom and --excel go with CSV, not a workbook"
                      : "a workbook is written to a file: give --output FILE.xlsx");
  if (format == "csv" && IsXlsxName(output)) UsageError("--format csv to a file named .xlsx: name it .csv");
  if (xlsx && !IsXlsxName(output)) UsageError("--format xlsx writes a file named .xlsx");
  return RunFormats(true, file, output, StyleOf(line));
}

int RunImport(const CommandLine& line) {
  const std::string in = OneOperand(line, true, "the file to import");
  if (!line.has("--output")) UsageError("--import needs --output FILE, the card file to write");
  const std::string output = line.One("--output");
  if (IsXlsxName(output)) UsageError("the output of --import is the card file to write; to make a workbook, use --export");
  return RunFormats(false, in, output, StyleOf(line));
}

int RunRecover(const CommandLine& line) {
  const std::string file = OneOperand(line, false, "");
  if (line.has("--list") && !line.has("--discarded")) UsageError("--list goes with recover --discarded");
  if (line.has("--discarded")) return RecoverDiscarded(file, line.has("--list"));
  bool any = false;
  for (const Recovery& r : Recover(file)) {
    std::fprintf(stderr, "%s\n", Said(r).c_str());
    any |= r.kind == Recovery::kRecovered;
  }
  if (!any) Say(file.empty() ? "nothing to recover" : "nothing to recover for " + ShellWord(file));
  return any ? 0 : 1;
}

// A whole number given to an option, or a usage error.
int Number(const CommandLine& line, const char* option, int none) {
  const std::string text = line.One(option);
  if (text.empty()) return none;
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) UsageError(std::string(option) + ": " + Quoted(text) + " is no number");
  return n;
}

// The script commands, their words handed over as given.
int RunScript(const CommandLine& line) {
  SetLocaleFromEnvironment();
  const std::string file = OneOperand(line, true, "a card file");
  if (file == "-" && (line.command == Command::kAdd || line.command == Command::kDelete))
    UsageError(std::string(Def(line.command).name) + " changes a card file: name it, not standard input");
  switch (line.command) {
    case Command::kList: {
      scripts::ListRequest r;
      r.file = file;
      r.select = SelectionOf(line);
      r.sort = line.One("--sort");
      r.format = line.One("--format");
      r.fields = line.One("--fields");
      r.columns = OutputColumns(STDOUT_FILENO);
      return scripts::List(r);
    }
    case Command::kAdd: {
      scripts::AddRequest r{file, line.One("--name"), line.One("--post"), line.One("--date"), line.One("--address"),
                            PlacesNow()};
      for (const char* needed : {"--name", "--post", "--date", "--address"})
        if (!line.has(needed)) UsageError(std::string("add needs ") + needed);
      return scripts::Add(r);
    }
    case Command::kDelete: {
      scripts::DeleteRequest r;
      r.file = file;
      r.select = SelectionOf(line);
      r.one = line.has("--one");
      r.all = line.has("--all");
      r.dry_run = line.has("--dry-run");
      r.places = PlacesNow();
      return scripts::Delete(r);
    }
    case Command::kCheck: return scripts::Check(file);
    case Command::kReport: {
      scripts::ReportRequest r;
      r.file = file;
      r.select = SelectionOf(line);
      r.sort = line.One("--sort");
      r.format = line.One("--format");
      r.encoding = line.One("--encoding");
      r.output = line.One("--output");
      r.page_lines = Number(line, "--page-lines", 66);
      r.anniversaries = line.has("--anniversaries");
      r.month = Number(line, "--month", 0);
      r.year = Number(line, "--year", 0);
      return scripts::Report(r);
    }
    default: return 2;
  }
}

// The help of one command: its usage lines, what it does, its options.
std::string CommandHelp(Command c) {
  std::string what = Def(c).help;
  if (!what.empty() && what[0] >= 'a' && what[0] <= 'z') what[0] = static_cast<char>(what[0] - 'a' + 'A');
  return UsageLines(c) + "\n" + what + ".\n\n" + OptionLines(c);
}

}  // namespace

int main(int argc, char** argv) {
  signals::IgnoreFileSizeSignal();
  const CommandLine line = ParseCommandLine(argc, argv);
  if (line.has("--help")) {
    const std::string help = line.command == Command::kScreen ? HelpText() : CommandHelp(line.command);
    return std::fputs(help.c_str(), stdout) == EOF ? 1 : 0;
  }
  if (line.has("--version")) return std::printf("staffcards %s\n", STAFFCARDS_VERSION) < 0 ? 1 : 0;
  try {
    switch (line.command) {
      case Command::kScreen: {
        const std::string file = OneOperand(line, false, "");
        if (file == "-") UsageError("the card index reads the keyboard from standard input; name the card file");
        return RunOnTerminal(file);
      }
      case Command::kExport: return RunExport(line);
      case Command::kImport: return RunImport(line);
      case Command::kRecover: return RunRecover(line);
      case Command::kDiff:
        return RunDiff(line.operands);
      case Command::kMerge: return RunMerge(line.operands, line.One("--output"), line.has("--force"));
      case Command::kList:
      case Command::kAdd:
      case Command::kDelete:
      case Command::kCheck:
      case Command::kReport: return RunScript(line);
    }
  } catch (const scripts::UsageProblem& e) {
    UsageError(e.what());
  }
  return 2;
}
