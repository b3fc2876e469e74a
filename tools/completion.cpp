// Writes what is made from the program's option table when it is built:
// the bash completion (no argument), or the manual with its SYNOPSIS
// ("manual BODY": the manual's text, whose line ".\" SYNOPSIS" the forms
// of kUsages replace).
//
// The completion offers, as the first word, the commands and the files;
// after a command, its own options after a dash, and files; after an
// option, its values or files, and nothing after one that ends the program.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "options.hpp"

namespace {

void Add(std::string& list, std::string_view name, const char* sep) {
  if (!list.empty()) list += sep;
  list += name;
}

int Completion() {
  std::string file_options, ending, commands, values, per_command;
  for (const CommandDef& c : kCommands)
    if (*c.name) Add(commands, c.name, " ");
  for (const OptionDef& o : kOptions) {
    if (o.kind == OptionDef::kOperand) continue;
    EachName(o, [&](std::string_view name) {
      if (o.kind == OptionDef::kFileValue) Add(file_options, name, " | ");
      if (o.ends) Add(ending, name, " | ");
      if (*o.choices) values += "    " + std::string(name) + ") COMPREPLY=($(compgen -W '" + o.choices + "' -- \"$cur\")); return ;;\n";
      else if (o.kind == OptionDef::kValue) values += "    " + std::string(name) + ") return ;;\n";
    });
  }
  for (const CommandDef& c : kCommands) {
    std::string words;
    for (const OptionDef& o : kOptions)
      if (o.kind != OptionDef::kOperand && (o.commands & In(c.command)))
        EachName(o, [&](std::string_view name) {
          if (name.substr(0, 2) == "--") Add(words, name, " ");
        });
    per_command += "    " + std::string(*c.name ? c.name : "''") + ") words='" + words + "' ;;\n";
  }
  std::printf(
      "# bash completion for staffcards, made from its option table\n"
      "\n"
      "_staffcards() {\n"
      "  local cur prev command words i\n"
      "  COMPREPLY=()\n"
      "  cur=${COMP_WORDS[COMP_CWORD]}\n"
      "  prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  case $prev in\n"
      "    %s)\n"
      "      compopt -o filenames 2>/dev/null\n"
      "      COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "      return\n"
      "      ;;\n"
      "    %s)\n"
      "      return\n"
      "      ;;\n"
      "%s"
      "  esac\n"
      "  command=''\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    case ${COMP_WORDS[i]} in\n"
      "      -*) ;;\n"
      "      *) [[ ' %s ' == *\" ${COMP_WORDS[i]} \"* ]] && command=${COMP_WORDS[i]}; break ;;\n"
      "    esac\n"
      "  done\n"
      "  case $command in\n"
      "%s"
      "  esac\n"
      "  if [[ $cur == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
      "  elif [[ $COMP_CWORD == 1 ]]; then\n"
      "    compopt -o filenames 2>/dev/null\n"
      "    COMPREPLY=($(compgen -W '%s' -- \"$cur\") $(compgen -f -- \"$cur\"))\n"
      "  else\n"
      "    compopt -o filenames 2>/dev/null\n"
      "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "  fi\n"
      "}\n"
      "complete -F _staffcards staffcards\n",
      file_options.c_str(), ending.c_str(), values.c_str(), commands.c_str(), per_command.c_str(), commands.c_str());
  return std::ferror(stdout) ? 1 : 0;
}

// A word of a usage form in roff: options and command words bold, the
// rest (what the user puts there) italic, brackets and bars roman.
std::string RoffWord(std::string_view word, bool first) {
  std::string pre, post;
  while (!word.empty() && (word.front() == '[' || word.front() == '(')) {
    pre += word.front();
    word.remove_prefix(1);
  }
  while (!word.empty() && (word.back() == ']' || word.back() == ')')) {
    post.insert(post.begin(), word.back());
    word.remove_suffix(1);
  }
  std::string core;
  for (const char c : word) core += c == '-' ? std::string("\\-") : std::string(1, c);
  if (word == "|") return "|";
  const bool bold = first || word.front() == '-' || (word.front() >= 'a' && word.front() <= 'z');
  const char font = bold ? 'B' : 'I';
  if (pre.empty() && post.empty()) return std::string(1, '.').append(1, font).append(1, ' ').append(core);
  std::string out(1, '.');  // by appends: GCC 12 takes "x" + std::string for an overlap
  out += pre.empty() ? font : 'R';
  out += pre.empty() ? 'R' : font;
  for (const std::string* part : {&pre, &core, &post})
    if (!part->empty()) out.append(1, ' ').append(*part);
  return out;
}

std::string Synopsis() {
  std::string out;
  for (const Usage& u : kUsages) {
    if (!out.empty()) out += ".br\n";
    out += ".B staffcards\n";
    std::istringstream words(u.form);
    bool first = u.command != Command::kScreen;
    for (std::string w; words >> w; first = false) out += RoffWord(w, first) + "\n";
  }
  return out;
}

int Manual(const char* body) {
  std::ifstream in(body);
  if (!in) return 1;
  for (std::string line; std::getline(in, line);) std::cout << (line == ".\\\" SYNOPSIS" ? Synopsis() : line + "\n");
  return std::cout.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "manual") return Manual(argv[2]);
  return Completion();
}
