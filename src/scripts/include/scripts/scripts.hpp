// The card index from scripts: listing and finding cards, adding and
// deleting them with the same safe save, lock, merge and journal as the
// screen, and reporting what is wrong in a card file. Each command returns
// its exit status as grep(1) has it: 0 found or done, 1 nothing found or a
// file error; a usage error is thrown as UsageProblem.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace scripts {

// A value the command line gave that the command cannot take.
struct UsageProblem : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The filters, as given: each must hold.
struct Selection {
  std::vector<std::string> find;   // --find TEXT
  std::vector<std::string> where;  // --where FIELD=TEXT
  std::string from, to;            // --hired-from, --hired-to: d.m.y or y-m-d
  bool empty() const { return find.empty() && where.empty() && from.empty() && to.empty(); }
};

// Where the journal of unsaved changes goes and the home of emergency copies.
struct Places {
  std::string state_dir, home;
};

struct ListRequest {
  std::string file;  // "-": standard input
  Selection select;
  std::string sort;    // "post,-date,name"
  std::string format;  // table (empty too), csv, tsv, json
  std::string fields;  // "name,date"; empty: all four
  std::string output;  // empty or "-": standard output; else written with the safe save
  int columns = 0;     // the terminal's width when standard output is one, else 0
};
int List(const ListRequest& r);

struct AddRequest {
  std::string file;
  std::string name, post, date, address;  // in the locale's encoding
  Places places;
};
int Add(const AddRequest& r);

struct DeleteRequest {
  std::string file;
  Selection select;
  bool one = false, all = false, dry_run = false;
  Places places;
};
int Delete(const DeleteRequest& r);

struct ReportRequest {
  std::string file;
  Selection select;
  std::string sort;
  std::string format;    // text (empty too) or html
  std::string encoding;  // text: cp866, or empty for the locale's
  std::string output;    // empty or "-": standard output
  int page_lines = 66;
  bool anniversaries = false;
  int month = 0, year = 0;  // of the anniversaries; 0: the coming month
};
int Report(const ReportRequest& r);

// The card file as vCard 4.0 cards, to output ("-" or empty: standard output).
int ExportVcard(const std::string& file, const std::string& output);

// 0 clean, 1 findings or the file could not be read.
int Check(const std::string& file);

// A card's four lines as diff and delete print it: the mark, then the
// fields between tabs, in the locale's encoding.
std::string CardLine(char mark, const std::string& card_lines);

}  // namespace scripts
