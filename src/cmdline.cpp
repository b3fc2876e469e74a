#include "cmdline.hpp"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "formats/names.hpp"
#include "options.hpp"

void UsageError(const std::string& what) {
  std::fprintf(stderr, "staffcards: %s\nTry 'staffcards --help'.\n", what.c_str());
  std::exit(2);
}

namespace {

const OptionDef* Named(std::string_view name) {
  for (const OptionDef& o : kOptions) {
    const OptionDef* found = nullptr;
    EachName(o, [&](std::string_view n) {
      if (n == name) found = &o;
    });
    if (found) return found;
  }
  return nullptr;
}

// The words for the parser, and the operands it must not read as options:
// those after "--" (which ends the options, as in GNU programs), and the
// file of an option that takes the operand as its value (--recover=FILE).
// An option that takes a value and stands right before "--" takes the first
// word after it: no file is called "--", and "-x" after it is a file.
struct Split {
  std::vector<std::string> words;
  std::vector<std::string> operands;
};

Split SplitOperands(int argc, char** argv) {
  Split s;
  s.words.push_back(argc > 0 ? argv[0] : "staffcards");
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    const std::size_t eq = arg.find('=');
    const OptionDef* o = arg.substr(0, 2) == "--" && eq != std::string_view::npos ? Named(arg.substr(0, eq)) : nullptr;
    if (o && o->kind == OptionDef::kOperandFlag) {
      if (eq + 1 == arg.size()) UsageError("option " + Quoted(arg.substr(0, eq)) + " needs a file name after '='");
      s.words.emplace_back(arg.substr(0, eq));
      s.operands.emplace_back(arg.substr(eq + 1));
      continue;
    }
    s.words.emplace_back(arg);
  }
  if (i < argc) {
    ++i;
    const OptionDef* last = s.words.size() > 1 ? Named(s.words.back()) : nullptr;
    if (last && last->kind == OptionDef::kFileValue && i < argc) s.words.back() += "=" + std::string(argv[i++]);
    for (; i < argc; ++i) s.operands.emplace_back(argv[i]);
  }
  return s;
}

}  // namespace

std::map<std::string, Given> ParseCommandLine(int argc, char** argv) {
  CLI::App cli{"staffcards", "staffcards"};
  cli.set_help_flag();  // the program's own help text, for people
  cli.allow_extras();   // and its own words for what it does not know
  std::map<std::string, Given> given;
  std::vector<std::pair<Given*, CLI::Option*>> added;
  std::vector<std::string> operands;  // before any "--": the first may name a command
  for (const OptionDef& o : kOptions) {
    std::string key;
    EachName(o, [&](std::string_view name) { key = name; });
    Given& g = given[key];
    if (o.kind == OptionDef::kCommand) continue;  // a word among the operands, not an option
    CLI::Option* opt = o.kind == OptionDef::kOperand     ? cli.add_option(o.names, operands)
                       : o.kind == OptionDef::kFileValue ? cli.add_option(o.names, g.values)
                                                         : cli.add_flag(o.names);
    if (o.kind == OptionDef::kFileValue)
      opt->expected(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    else if (o.kind != OptionDef::kOperand)
      opt->disable_flag_override();  // --help=foo: a value where none is taken
    added.emplace_back(&g, opt);
  }
  Split split = SplitOperands(argc, argv);
  try {
    cli.parse(std::vector<std::string>(split.words.rbegin(), split.words.rend() - 1));
  } catch (const CLI::ArgumentMismatch& e) {
    // The parser names the option first: "--export: 1 required TEXT missing",
    // or "help was given a disallowed flag override" for --help=foo.
    const std::string what = e.what();
    if (what.find(" was given a disallowed flag override") != std::string::npos)
      UsageError("option " + Quoted("--" + what.substr(0, what.find(' '))) + " takes no value");
    UsageError("option " + Quoted(what.substr(0, what.find(':'))) + " needs a file name");
  } catch (const CLI::ParseError& e) {
    UsageError(e.what());
  }
  for (const std::string& extra : cli.remaining()) {
    if (extra.size() > 1 && extra[0] == '-') UsageError("unrecognised option " + Quoted(extra));
    UsageError("extra operand " + Quoted(extra));
  }
  for (auto& [g, opt] : added) g->count = opt->count();
  // "staffcards diff A B": the command takes the files after it; a file
  // of that name is "./diff", or comes after "--".
  Given* file = &given.at("FILE");
  if (!operands.empty())
    if (const OptionDef* command = Named(operands.front()); command && command->kind == OptionDef::kCommand) {
      given.at(command->names).count = 1;
      operands.erase(operands.begin());
      file = &given.at(command->names);
    }
  for (std::string& o : operands) file->values.push_back(std::move(o));
  for (std::string& o : split.operands) file->values.push_back(std::move(o));
  if (file == &given.at("FILE")) file->count = file->values.size();
  return given;
}
