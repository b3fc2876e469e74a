// The command line as given, read by the option table: kept apart from the
// program so that the parser library is compiled in one small file that
// rarely changes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "options.hpp"

// One option of the command line as given: how often, and the values.
struct Given {
  std::vector<std::string> values;
  std::size_t count = 0;
};

struct CommandLine {
  Command command = Command::kScreen;
  std::map<std::string, Given, std::less<>> given;  // each option by its last name ("--help"), every row present
  std::vector<std::string> operands;                // after the command's word

  const Given& operator[](std::string_view name) const;  // a name of the table
  bool has(std::string_view name) const { return (*this)[name].count > 0; }
  // The option's one value, empty when not given; a usage error when given twice.
  std::string One(std::string_view name) const;
};

// The command line read by the table: which command, and every option
// checked to go with it. A usage error is said and ends the program with
// status 2.
CommandLine ParseCommandLine(int argc, char** argv);

// The program's name, the reason, where to read more; status 2.
[[noreturn]] void UsageError(const std::string& what);
