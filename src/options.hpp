// The command line in two tables, its commands and their options: the
// parser takes them from here, the help prints their lines from here, and
// the shell completion and the manual's synopsis are made from them when
// the program is built.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What the command line asks for: the first word of its operands, or the
// screen when that is no command's name.
enum class Command : std::uint8_t {
  kScreen, kList, kAdd, kDelete, kCheck, kReport, kExport, kImport, kRecover, kDiff, kMerge
};

struct CommandDef {
  Command command;
  const char* name;  // the word; "" for the screen
  const char* help;  // a line for the help's list of commands
};

inline constexpr CommandDef kCommands[] = {
    {Command::kScreen, "", "the card index on the terminal, with FILE open"},
    {Command::kList, "list", "print the cards that the filters find, in order"},
    {Command::kAdd, "add", "add a card, as the entry form takes it, and save"},
    {Command::kDelete, "delete", "delete the cards that the filters find, and save"},
    {Command::kCheck, "check", "report what is wrong in a card file; change nothing"},
    {Command::kReport, "report", "the cards found, or a month's service anniversaries,\nas pages to print (text or HTML)"},
    {Command::kExport, "export", "write a card file as CSV, XLSX, JSON or vCard"},
    {Command::kImport, "import", "make a card file from CSV or XLSX"},
    {Command::kRecover, "recover", "give back unsaved changes: a journal, or a list given up"},
    {Command::kDiff, "diff", "the cards only in A (-), then those only in B (+)"},
    {Command::kMerge, "merge", "MINE with THEIRS' adds and deletes since BASE"},
};
inline constexpr std::size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];
static_assert([] {
  for (std::size_t i = 0; i < kCommandCount; ++i)
    if (kCommands[i].command != static_cast<Command>(i)) return false;
  return true;
}());
constexpr const CommandDef& Def(Command c) { return kCommands[static_cast<std::size_t>(c)]; }

// A set of commands, as a mask.
using Commands = std::uint32_t;
constexpr Commands In(Command c) { return Commands{1} << static_cast<unsigned>(c); }
template <class... C>
constexpr Commands In(Command c, C... more) {
  return In(c) | In(more...);
}
inline constexpr Commands kEvery = (Commands{1} << kCommandCount) - 1;
inline constexpr Commands kFinding = In(Command::kList, Command::kDelete, Command::kReport);

struct OptionDef {
  // kOperand: the operands' name. kFileValue, kValue: an option that takes
  // a file or another value (a value may begin with "-": --sort -date).
  // kOperandFlag: a flag whose file, if any, is the operand, given after it
  // or as --recover=FILE.
  enum Kind { kOperand, kFlag, kFileValue, kValue, kOperandFlag };
  Kind kind;
  const char* names;   // as the parser takes them: "-h,--help"; the operand's name
  const char* shown;   // after the names in the help: the value, or what follows
  const char* choices; // the values it takes, for the completion; "" for any
  Commands commands;   // the commands it goes with
  Command alias;       // the command this option also names (--export FILE is export FILE); kScreen for none
  bool ends;           // the program does this and nothing else (--help): nothing to complete after it
  const char* help;    // its lines in the help, joined by '\n'
};

inline constexpr OptionDef kOptions[] = {
    {OptionDef::kOperand, "FILE", "", "", kEvery, Command::kScreen, false, "the card file to open at the start"},
    {OptionDef::kValue, "--find", "TEXT", "", kFinding, Command::kScreen, false,
     "cards with TEXT in some field, case folded (and yo\nas ye); given again, each must be found"},
    {OptionDef::kValue, "--where", "F=TEXT", "name= post= date= address=", kFinding, Command::kScreen, false,
     "cards with TEXT in the field F: name, post, date or\naddress; given again, each must hold"},
    {OptionDef::kValue, "--hired-from", "D", "", kFinding, Command::kScreen, false,
     "cards hired on D (d.m.y or y-m-d) or later"},
    {OptionDef::kValue, "--hired-to", "D", "", kFinding, Command::kScreen, false, "cards hired on D or earlier"},
    {OptionDef::kValue, "--sort", "KEYS", "name post date address -name -post -date -address",
     In(Command::kList, Command::kReport),
     Command::kScreen, false, "order by fields, a comma list, - before one for\ndescending: post,-date,name"},
    {OptionDef::kValue, "--format", "FORMAT", "table csv tsv json xlsx vcard text html",
     In(Command::kList, Command::kExport, Command::kReport), Command::kScreen, false,
     "list: table (the default), csv, tsv or json;\nexport: csv (the default), xlsx, json or vcard;\n"
     "report: text (the default) or html"},
    {OptionDef::kValue, "--page-lines", "N", "", In(Command::kReport), Command::kScreen, false,
     "report: N lines a printed page (66)"},
    {OptionDef::kFlag, "--anniversaries", "", "", In(Command::kReport), Command::kScreen, false,
     "report: those whose years of service, by fives,\nare whole in the month, with the years, by day"},
    {OptionDef::kValue, "--month", "M", "", In(Command::kReport), Command::kScreen, false,
     "with --anniversaries: the month (the coming one)"},
    {OptionDef::kValue, "--year", "Y", "", In(Command::kReport), Command::kScreen, false,
     "with --anniversaries: the year (the month's next)"},
    {OptionDef::kValue, "--fields", "LIST", "name post date address", In(Command::kList), Command::kScreen, false,
     "list these fields, a comma list, in that order"},
    {OptionDef::kValue, "--name", "TEXT", "", In(Command::kAdd), Command::kScreen, false, "add: the name"},
    {OptionDef::kValue, "--post", "TEXT", "", In(Command::kAdd), Command::kScreen, false, "add: the position"},
    {OptionDef::kValue, "--date", "D", "", In(Command::kAdd), Command::kScreen, false, "add: the date of hiring, d.m.y"},
    {OptionDef::kValue, "--address", "TEXT", "", In(Command::kAdd), Command::kScreen, false, "add: the address"},
    {OptionDef::kFlag, "--one", "", "", In(Command::kDelete), Command::kScreen, false,
     "delete: the one card found; refused unless exactly one is"},
    {OptionDef::kFlag, "--all", "", "", In(Command::kDelete), Command::kScreen, false, "delete: every card found"},
    {OptionDef::kFlag, "--dry-run", "", "", In(Command::kDelete), Command::kScreen, false,
     "delete: say what would go; save nothing"},
    {OptionDef::kFlag, "--bom", "", "", In(Command::kExport), Command::kScreen, false,
     "export: begin the CSV with a UTF-8 byte-order mark"},
    {OptionDef::kFlag, "--excel", "", "", In(Command::kExport), Command::kScreen, false,
     "export: CSV as Excel reads it in a Russian locale:\n--bom, and ';' between the fields"},
    {OptionDef::kValue, "--encoding", "ENC", "utf-8 cp1251 cp866",
     In(Command::kExport, Command::kImport, Command::kReport), Command::kScreen, false,
     "the CSV's encoding: utf-8 (the default), cp1251 or\ncp866; a text report's: cp866, else the locale's"},
    {OptionDef::kFileValue, "--export", "CARDFILE", "", In(Command::kScreen), Command::kExport, false,
     "the same as export CARDFILE"},
    {OptionDef::kFileValue, "--import", "IN", "", In(Command::kScreen), Command::kImport, false,
     "the same as import IN"},
    {OptionDef::kFileValue, "--output", "FILE", "",
     In(Command::kExport, Command::kImport, Command::kMerge, Command::kReport), Command::kScreen, false,
     "where export, import, merge or report writes (- for\nstdout)"},
    {OptionDef::kFlag, "--force", "", "", In(Command::kMerge), Command::kScreen, false,
     "let merge replace an --output file that exists"},
    {OptionDef::kOperandFlag, "--recover", "[FILE]", "", In(Command::kScreen), Command::kRecover, false,
     "the same as recover [FILE]"},
    {OptionDef::kFlag, "--discarded", "", "", In(Command::kRecover), Command::kScreen, false,
     "recover: the newest list given up unsaved (Esc, or\nthe menu's exit) of FILE, or of every card file"},
    {OptionDef::kFlag, "--list", "", "", In(Command::kRecover), Command::kScreen, false,
     "with recover --discarded: show those lists, newest\nfirst, with their times and changes; write nothing"},
    {OptionDef::kFlag, "-h,--help", "", "", kEvery, Command::kScreen, true, "show this help (a command's, after it) and exit"},
    {OptionDef::kFlag, "--version", "", "", kEvery, Command::kScreen, true, "show the version and exit"},
};

// The forms a command line takes, after "staffcards": the help's usage
// lines (a command's own with its help), and the manual's SYNOPSIS, made
// from them.
struct Usage {
  Command command;
  const char* form;
};
inline constexpr Usage kUsages[] = {
    {Command::kScreen, "[FILE]"},
    {Command::kList, "list FILE [--find TEXT] [--where F=TEXT] [--hired-from D] [--hired-to D] [--sort KEYS] "
                     "[--format FORMAT] [--fields LIST]"},
    {Command::kAdd, "add FILE --name TEXT --post TEXT --date D --address TEXT"},
    {Command::kDelete, "delete FILE [--find TEXT] [--where F=TEXT] [--hired-from D] [--hired-to D] "
                       "(--one | --all) [--dry-run]"},
    {Command::kCheck, "check FILE"},
    {Command::kReport, "report FILE [--find TEXT] [--where F=TEXT] [--hired-from D] [--hired-to D] [--sort KEYS] "
                       "[--format FORMAT] [--page-lines N] [--encoding ENC] [--output OUT]"},
    {Command::kReport, "report FILE --anniversaries [--month M] [--year Y] [--format FORMAT] [--output OUT]"},
    {Command::kExport, "export CARDFILE [--output OUT] [--format FORMAT] [--bom | --excel] [--encoding ENC]"},
    {Command::kImport, "import IN --output CARDFILE [--encoding ENC]"},
    {Command::kRecover, "recover [FILE]"},
    {Command::kRecover, "recover --discarded [--list] [FILE]"},
    {Command::kDiff, "diff A B"},
    {Command::kMerge, "merge MINE THEIRS [BASE] --output FILE [--force]"},
    {Command::kScreen, "--help | --version"},
};

// The help's usage lines: all of them, or a command's; a long form goes
// on in lines of its own, under its first word after the command's.
inline std::string UsageLines(Command only = Command::kScreen) {
  constexpr std::size_t kWidth = 80, kIndent = 18;  // "Usage: staffcards "
  std::string out;
  for (const Usage& u : kUsages) {
    if (only != Command::kScreen && u.command != only) continue;
    std::string line = std::string(out.empty() ? "Usage: " : "       ") + "staffcards";
    std::string_view form = u.form;
    while (!form.empty()) {
      const std::size_t space = form.find(' ');
      const std::string_view word = form.substr(0, space);
      form = space == std::string_view::npos ? std::string_view{} : form.substr(space + 1);
      if (line.size() + 1 + word.size() > kWidth) {
        out += line + "\n";
        line = std::string(kIndent - 1, ' ');
      }
      line += " ";
      line += word;
    }
    out += line + "\n";
  }
  return out;
}

// An option's names as people read them: "-h, --help".
inline std::string ShownNames(const OptionDef& o) {
  std::string out;
  for (const char* p = o.names; *p; ++p) out += *p == ',' ? std::string(", ") : std::string(1, *p);
  return out;
}

// Each of an option's names: "-h", "--help".
template <class F>
void EachName(const OptionDef& o, F f) {
  std::string_view all = o.names;
  while (!all.empty()) {
    const std::size_t comma = all.find(',');
    f(all.substr(0, comma));
    all = comma == std::string_view::npos ? std::string_view{} : all.substr(comma + 1);
  }
}

// The option's last name ("--help"), by which the parser's answer keys it.
inline std::string_view KeyName(const OptionDef& o) {
  const std::string_view all = o.names;
  const std::size_t comma = all.rfind(',');
  return comma == std::string_view::npos ? all : all.substr(comma + 1);
}

inline constexpr std::size_t kHelpColumn = 21;

// A help line: the head, then the lines of `help` from column 22.
inline std::string HelpEntry(std::string head, std::string_view help) {
  std::string out;
  head.resize(std::max(head.size() + 2, kHelpColumn), ' ');
  for (bool first = true; !help.empty(); first = false) {
    const std::size_t nl = help.find('\n');
    out += (first ? head : std::string(kHelpColumn, ' ')) + std::string(help.substr(0, nl)) + "\n";
    help = nl == std::string_view::npos ? std::string_view{} : help.substr(nl + 1);
  }
  return out;
}

// The help's list of commands, each with its line.
inline std::string CommandLines() {
  std::string out;
  for (const CommandDef& c : kCommands)
    if (*c.name) out += HelpEntry(std::string("  ") + c.name, c.help);
  return out;
}

// The help's block of options: each name and what follows it, then its
// lines; all of them, or those that go with a command.
inline std::string OptionLines(Command only = Command::kScreen) {
  std::string out;
  for (const OptionDef& o : kOptions) {
    if (only != Command::kScreen && (o.kind == OptionDef::kOperand || !(o.commands & In(only)))) continue;
    std::string head = "  " + ShownNames(o);
    if (*o.shown) head += std::string(" ") + o.shown;
    out += HelpEntry(head, o.help);
  }
  return out;
}

// The commands an option goes with, for a usage error: "export, import or merge".
inline std::string CommandNames(Commands set) {
  std::string out;
  std::size_t left = 0;
  for (const CommandDef& c : kCommands) left += *c.name && (set & In(c.command));
  for (const CommandDef& c : kCommands) {
    if (!*c.name || !(set & In(c.command))) continue;
    if (!out.empty()) out += --left == 0 ? " or " : ", ";
    else --left;
    out += c.name;
  }
  return out;
}
