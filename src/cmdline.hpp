// The command line as given, read by the option table: kept apart from the
// program so that the parser library is compiled in one small file that
// rarely changes.
#pragma once

#include <map>
#include <string>
#include <vector>

// One option of the command line as given: how often, and the values.
struct Given {
  std::vector<std::string> values;
  std::size_t count = 0;
};

// Each option by its last name ("--help", "FILE"), every row of the table
// present. A usage error is said and ends the program with status 2.
std::map<std::string, Given> ParseCommandLine(int argc, char** argv);

// The program's name, the reason, where to read more; status 2.
[[noreturn]] void UsageError(const std::string& what);
