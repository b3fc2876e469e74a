// The command line's options in one table: the parser takes them from it,
// the help prints their lines from it, and the shell completion is made
// from it when the program is built.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

struct OptionDef {
  // kOperandFlag: a flag whose file, if any, is the operand, given after it
  // or as --recover=FILE. kCommand: a word that, first of the operands,
  // names what to do with the files after it ("diff A B").
  enum Kind { kOperand, kFlag, kFileValue, kOperandFlag, kCommand };
  Kind kind;
  const char* names;  // as the parser takes them: "-h,--help"; the operand's name
  const char* shown;  // after the names in the help: the value, or what follows
  bool ends;          // the program does this and nothing else (--help): nothing to complete after it
  const char* help;   // its lines in the help, joined by '\n'
};

inline constexpr OptionDef kOptions[] = {
    {OptionDef::kOperand, "FILE", "", false, "the card file to open at the start"},
    {OptionDef::kCommand, "diff", "A B", false,
     "the cards only in A (-), then those only in B (+);\nexit 0 when the two hold the same cards, 1 when not"},
    {OptionDef::kCommand, "merge", "MINE THEIRS [BASE]", false,
     "write to --output the cards of MINE with those of\nTHEIRS: their adds and deletes since BASE, or\n"
     "without BASE the cards MINE lacks"},
    {OptionDef::kFileValue, "--export", "CARDFILE", false,
     "write the card file as CSV (UTF-8) to OUT or stdout,\nor as an XLSX workbook when OUT ends in .xlsx"},
    {OptionDef::kFileValue, "--import", "IN", false, "make a card file from IN, a CSV file or an XLSX workbook"},
    {OptionDef::kFileValue, "--output", "FILE", false, "where --export, --import or merge writes (- for stdout)"},
    {OptionDef::kFlag, "--force", "", false, "let merge replace an --output file that exists"},
    {OptionDef::kOperandFlag, "--recover", "[FILE]", false,
     "write the unsaved changes that a program which died\nleft in its journal (of FILE, or of every list) to\n"
     "emergency copies"},
    {OptionDef::kFlag, "--discarded", "", false,
     "with --recover: the newest list given up unsaved\n(Esc, or the menu's exit) of FILE, or of every card file"},
    {OptionDef::kFlag, "--list", "", false, "with --recover --discarded: show those lists, newest\nfirst, with their times and changes; write nothing"},
    {OptionDef::kFlag, "-h,--help", "", true, "show this help and exit"},
    {OptionDef::kFlag, "--version", "", true, "show the version and exit"},
};

// The forms a command line takes, after "staffcards": the help's usage
// lines, and the manual's SYNOPSIS, which a test holds to them.
inline constexpr const char* kUsages[] = {
    "[FILE]", "--export CARDFILE [--output OUT]", "--import IN --output CARDFILE", "--recover [FILE]", "--recover --discarded [--list] [FILE]",
    "diff A B", "merge MINE THEIRS [BASE] --output FILE [--force]",
    "--help | --version",
};

inline std::string UsageLines() {
  std::string out;
  for (const char* u : kUsages) out += std::string(out.empty() ? "Usage: " : "       ") + "staffcards " + u + "\n";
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

// The help's block of options: each name and what follows it, then its
// lines from column 22.
inline std::string OptionLines() {
  constexpr std::size_t kHelpColumn = 21;
  std::string out;
  for (const OptionDef& o : kOptions) {
    std::string head = "  " + ShownNames(o);
    if (*o.shown) head += std::string(" ") + o.shown;
    head.resize(std::max(head.size() + 2, kHelpColumn), ' ');
    std::string_view help = o.help;
    for (bool first = true; !help.empty(); first = false) {
      const std::size_t nl = help.find('\n');
      out += (first ? head : std::string(kHelpColumn, ' ')) + std::string(help.substr(0, nl)) + "\n";
      help = nl == std::string_view::npos ? std::string_view{} : help.substr(nl + 1);
    }
  }
  return out;
}
