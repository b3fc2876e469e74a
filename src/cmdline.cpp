#include "cmdline.hpp"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "formats/names.hpp"

void UsageError(const std::string& what) {
  std::fprintf(stderr, "staffcards: %s\nTry 'staffcards --help'.\n", what.c_str());
  std::exit(2);
}

const Given& CommandLine::operator[](std::string_view name) const {
  const auto found = given.find(name);
  if (found == given.end()) std::abort();  // not a name of the table: a fault of the program
  return found->second;
}

std::string CommandLine::One(std::string_view name) const {
  const Given& g = (*this)[name];
  if (g.values.size() > 1) UsageError(std::string(name) + " given twice");
  return g.values.empty() ? std::string() : g.values.front();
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

const CommandDef* CommandNamed(std::string_view word) {
  for (const CommandDef& c : kCommands)
    if (*c.name && word == c.name) return &c;
  return nullptr;
}

// The words for the parser, and the operands it must not read as options:
// those after "--" (which ends the options, as in GNU programs), and the
// file of an option that takes the operand as its value (--recover=FILE).
// An option that takes a value and stands right before "--" takes the first
// word after it: no file is called "--", and "-x" after it is a file. A
// value that is no file takes the next word whatever it is, as getopt has
// it: --sort -date.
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
    const OptionDef* value = eq == std::string_view::npos ? Named(arg) : nullptr;
    if (value && value->kind == OptionDef::kValue && i + 1 < argc) {
      s.words.push_back(std::string(arg) + "=" + argv[++i]);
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

CommandLine ParseCommandLine(int argc, char** argv) {
  CLI::App cli{"staffcards", "staffcards"};
  cli.set_help_flag();  // the program's own help text, for people
  cli.allow_extras();   // and its own words for what it does not know
  CommandLine line;
  std::vector<std::pair<Given*, CLI::Option*>> added;
  std::vector<std::string> operands;  // before any "--": the first may name a command
  for (const OptionDef& o : kOptions) {
    Given& g = line.given[std::string(KeyName(o))];
    const bool valued = o.kind == OptionDef::kFileValue || o.kind == OptionDef::kValue;
    CLI::Option* opt = o.kind == OptionDef::kOperand ? cli.add_option(o.names, operands)
                       : valued                      ? cli.add_option(o.names, g.values)
                                                     : cli.add_flag(o.names);
    if (valued)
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
    const std::string name = what.substr(0, what.find(':'));
    const OptionDef* o = Named(name);
    UsageError("option " + Quoted(name) + (o && o->kind == OptionDef::kValue ? " needs a value" : " needs a file name"));
  } catch (const CLI::ParseError& e) {
    UsageError(e.what());
  }
  for (const std::string& extra : cli.remaining()) {
    if (extra.size() > 1 && extra[0] == '-') UsageError("unrecognised option " + Quoted(extra));
    UsageError("extra operand " + Quoted(extra));
  }
  for (auto& [g, opt] : added) g->count = opt->count();
  // "staffcards list FILE": the command takes the files after it; a file of
  // that name is "./list", or comes after "--". An option that stands for
  // a command (--export FILE) names it too, and gives its file.
  std::string named;  // how the command was given, for the errors
  if (!operands.empty())
    if (const CommandDef* c = CommandNamed(operands.front())) {
      line.command = c->command;
      named = c->name;
      operands.erase(operands.begin());
    }
  for (const OptionDef& o : kOptions) {
    const Given& g = line[KeyName(o)];
    if (o.alias == Command::kScreen || g.count == 0) continue;
    const std::string name(KeyName(o));
    if (!named.empty()) UsageError(named + " and " + name + " go one at a time");
    line.command = o.alias;
    named = name;
    if (o.kind == OptionDef::kFileValue) operands.insert(operands.begin(), g.values.begin(), g.values.end());
  }
  for (std::string& o : operands) line.operands.push_back(std::move(o));
  for (std::string& o : split.operands) line.operands.push_back(std::move(o));
  // Every option given must go with the command.
  for (const OptionDef& o : kOptions) {
    if (o.kind == OptionDef::kOperand || o.alias != Command::kScreen || !line.has(KeyName(o))) continue;
    if (!(o.commands & In(line.command)))
      UsageError(std::string(KeyName(o)) + " goes with " + CommandNames(o.commands));
  }
  return line;
}
