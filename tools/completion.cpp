// Writes the bash completion of staffcards from the program's option table:
// file names after an option that takes one and for the operand, the
// option names after a dash, nothing after an option that ends the program.
#include <cstdio>
#include <string>

#include "options.hpp"

int main() {
  std::string file_options, ending, words, commands;
  const auto add = [](std::string& list, std::string_view name, const char* sep) {
    if (!list.empty()) list += sep;
    list += name;
  };
  for (const OptionDef& o : kOptions) {
    if (o.kind == OptionDef::kOperand) continue;
    if (o.kind == OptionDef::kCommand) {
      add(commands, o.names, " ");
      continue;
    }
    EachName(o, [&](std::string_view name) {
      if (o.kind == OptionDef::kFileValue) add(file_options, name, " | ");
      if (o.ends) add(ending, name, " | ");
      if (name.substr(0, 2) == "--") add(words, name, " ");
    });
  }
  std::printf(
      "# bash completion for staffcards, made from its option table\n"
      "\n"
      "_staffcards() {\n"
      "  local cur prev\n"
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
      "  esac\n"
      "  if [[ $cur == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W '%s' -- \"$cur\"))\n"
      "  elif [[ $COMP_CWORD == 1 ]]; then\n"
      "    compopt -o filenames 2>/dev/null\n"
      "    COMPREPLY=($(compgen -W '%s' -- \"$cur\") $(compgen -f -- \"$cur\"))\n"
      "  else\n"
      "    compopt -o filenames 2>/dev/null\n"
      "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "  fi\n"
      "}\n"
      "complete -F _staffcards staffcards\n",
      file_options.c_str(), ending.c_str(), words.c_str(), commands.c_str());
  return std::ferror(stdout) ? 1 : 0;
}
