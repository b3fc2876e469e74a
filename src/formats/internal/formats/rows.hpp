// Rows of four texts that a spreadsheet or a script hands over, in UTF-8,
// checked against what a card can hold: the field lengths, characters of
// code page 866 that a card file can keep, a date of three numbers. The
// formats (CSV, XLSX) only find the rows; this is where they are judged,
// the same way for each.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cardlist.hpp"

// Something wrong with a row (or, as a warning, worth a look), by the line
// or spreadsheet row where it begins.
struct RowProblem {
  long line;
  std::string reason;
  bool warning = false;
  bool operator==(const RowProblem&) const = default;
};
using ProblemSink = std::function<void(const RowProblem&)>;

// A value as a message shows it: at most 40 characters, control characters
// and bytes that are no UTF-8 written as \xNN, so that nothing in it acts on
// the terminal.
std::string Shown(std::string_view utf8);

class RowChecker {
 public:
  explicit RowChecker(ProblemSink sink) : sink_(std::move(sink)) {}

  // One row of fields; the header row is passed over where the first row
  // may be one.
  void Row(long line, std::span<const std::string> fields);
  void Error(long line, std::string reason);
  void Warning(long line, std::string reason);

  bool failed() const { return errors_ > 0; }
  long errors() const { return errors_; }
  // The first kMaxSaid problems go to the sink, as compilers say theirs;
  // the rest are only counted. Problems a reader counted without keeping
  // them are added here.
  static constexpr long kMaxSaid = 100;
  long unsaid() const { return unsaid_; }
  void Unsaid(long errors, long warnings);
  long rows() const { return count_; }
  // The records are kept as the card file's bytes, in the order of the
  // rows: a card list of them would take more memory than its file, and
  // an import only writes them. None are kept once anything failed.
  long kept() const { return kept_; }
  // Room for the records made at once, when the input's size says how much
  // they take: about as many bytes as a CSV file of them.
  void Expect(std::size_t bytes) { cards_.reserve(bytes); }
  std::string TakeCards() { return std::move(cards_); }
  // The same records in place of what `out` holds.
  void MoveTo(CardList& out);

 private:
  bool Text(long line, const std::string& value, const FieldDef& f, persone& rec);
  bool DateField(long line, const std::string& value, persone& rec);
  void Say(RowProblem p);

  void Drop();

  ProblemSink sink_;
  std::string cards_;
  long kept_ = 0;
  long count_ = 0;
  long errors_ = 0;
  long said_ = 0, unsaid_ = 0;
  bool first_ = true;
  bool said_encoding_ = false;  // a field that is no UTF-8 has been reported
};

bool IsHeader(std::span<const std::string> fields);
