// Card files to and from the formats of spreadsheets and scripts, as the
// command line runs it: every file named by path, "-" for standard input
// or output. Each call says what happened in the lines it returns for
// standard error and in the exit status.
#pragma once

#include <string>
#include <vector>

struct Report {
  int status = 0;                  // 0, or 1 when nothing (or not all) was done
  std::vector<std::string> lines;  // for standard error, each as it is printed
};

// The card file as CSV, to output ("-" or empty: standard output).
Report ExportCards(const std::string& cardfile, const std::string& output);

// A card file made from a CSV file, all of it or nothing.
Report ImportCards(const std::string& input, const std::string& output);
