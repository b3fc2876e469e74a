#include "formats/csv.hpp"

#include <csv.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "core/cp866.hpp"
#include "core/date.hpp"

namespace {

// The most a row of a card can take as CSV: each field as long as the
// longest, every character 3 UTF-8 bytes and a doubled quote, with their
// quotes, commas and line end; a longer row is an error anyway and is not
// kept.
constexpr std::size_t kMaxRowBytes = kFields.size() * (2 + kLongestText * 3 * 2) + (kFields.size() - 1) + 2;

// The header as a European spreadsheet writes it, quotes left out.
bool SemicolonHeader(std::string_view line) {
  std::string plain;
  for (char c : line)
    if (c != '"') plain += c;
  std::string want;
  for (const FieldDef& f : kFields) {
    if (!want.empty()) want += ';';
    want += f.header;
  }
  return plain == want;
}

// The header row as Russian Excel and other Windows tools write it: in
// CP1251, with `sep` between the fields (';' in a Russian locale).
std::string HeaderIn1251(char sep) {
  std::string out;
  for (const FieldDef& f : kFields) {
    if (!out.empty()) out += sep;
    const std::string_view h = f.header;
    for (std::size_t i = 0; i < h.size();) {
      const char32_t u = cp866::DecodeUtf8(h, i);
      out += u >= U'\u0410' && u <= U'\u044F' ? static_cast<char>(0xC0 + (u - U'\u0410'))
             : u == U'\u0401'                 ? '\xA8'
             : u == U'\u0451'                 ? '\xB8'
                                               : static_cast<char>(u);
    }
  }
  return out;
}

// Feeds libcsv a line at a time, so that every row knows the line it began
// on, and keeps count of what the current row holds.
class Feeder {
 public:
  explicit Feeder(RowChecker& rows) : rows_(rows) { Start(','); }
  ~Feeder() { csv_free(&parser_); }
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;

  void Start(unsigned char delim) {
    if (started_) csv_free(&parser_);
    delim_ = delim;
    started_ = csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) == 0;
    csv_set_delim(&parser_, delim_);
    csv_set_space_func(&parser_, NoSpace);
    csv_set_blk_size(&parser_, 256);
  }

  // Bytes of one physical line, its LF included when `ends` (line ends
  // are LF by now).
  void Piece(const char* p, std::size_t n, bool ends) {
    if (row_start_) {
      // A blank line between rows is no row, and no part of the next one.
      if (std::find_if(p, p + n, [](char c) { return c != '\n'; }) == p + n) {
        if (ends) EndOfLine();
        return;
      }
      row_line_ = line_;
      row_start_ = false;
    }
    if (skipping_) {
      CountQuotes(p, n);
      if (ends) EndOfLine();
      return;
    }
    // The row's bytes up to the most a card can take are parsed whatever
    // pieces they came in, so that a fault in them is found the same way
    // read whole or from a pipe; past that the row is too long.
    const std::size_t room = kMaxRowBytes - row_bytes_;
    const std::size_t take = std::min(n, room);
    row_bytes_ += take;
    if (started_ && csv_parse(&parser_, p, take, OnField, OnRow, this) != take) {
      rows_.Error(row_line_, csv_error(&parser_) == CSV_EPARSE ? "malformed quoting" : "out of memory");
      skipping_ = true;
    } else if (take < n) {
      rows_.Error(row_line_, "the row is longer than the fields of a card can be");
      skipping_ = true;  // the rest of the record is not read; the next one starts afresh
      too_long_ = true;
    }
    // A row that goes on past this piece (a field with a line break, a line
    // in pieces, a row too long) needs its quotes counted; one that ended
    // here, nearly every row, is libcsv's alone.
    if (!row_start_) CountQuotes(p, n);
    if (ends) EndOfLine();
  }

  void Finish() {
    if (started_ && !skipping_ && csv_fini(&parser_, OnField, OnRow, this) != 0)
      rows_.Error(row_line_, "a quote is not closed");
  }

 private:
  void EndOfLine() {
    ++line_;
    if (skipping_ && too_long_ && quoted_) return;  // the long field goes on past this line
    if (skipping_) {
      skipping_ = false;
      Start(delim_);
      Reset();
    }
  }
  // Inside quotes or not, as the quotes since the row began say ("" twice).
  void CountQuotes(const char* p, std::size_t n) {
    if (std::count(p, p + n, '"') % 2) quoted_ = !quoted_;
  }
  void Reset() {
    quoted_ = too_long_ = false;
    count_ = 0;
    row_start_ = true;
    row_bytes_ = 0;
  }
  // The field strings are kept from row to row, so that their buffers are too.
  static void OnField(void* data, std::size_t len, void* self) {
    auto& f = *static_cast<Feeder*>(self);
    if (f.count_ == f.fields_.size()) f.fields_.emplace_back();
    f.fields_[f.count_++].assign(static_cast<const char*>(data), len);
  }
  static void OnRow(int, void* self) {
    auto& f = *static_cast<Feeder*>(self);
    f.rows_.Row(f.row_line_, std::span<const std::string>(f.fields_.data(), f.count_));
    f.Reset();
  }
  // Blanks are data: a field keeps them, quoted or not.
  static int NoSpace(unsigned char) { return 0; }

  RowChecker& rows_;
  csv_parser parser_{};
  bool started_ = false;
  unsigned char delim_ = ',';
  std::vector<std::string> fields_;
  std::size_t count_ = 0;  // fields of the current row
  long line_ = 1, row_line_ = 1;
  bool row_start_ = true, skipping_ = false;
  bool quoted_ = false, too_long_ = false;
  std::size_t row_bytes_ = 0;
};

}  // namespace

bool ReadCsv(const ReadFn& read, RowChecker& rows, std::size_t block) {
  Feeder feeder(rows);
  std::vector<char> buf(block);
  bool skip_lf = false;
  std::string normal;  // kept from block to block, its memory too
  const auto feed = [&](std::string_view in) {
    // CR LF and a lone CR become LF, so that a line always ends at LF; after
    // a CR that ends a block, an LF that begins the next is its own.
    if (skip_lf && !in.empty() && in.front() == '\n') in.remove_prefix(1);
    skip_lf = false;
    normal.clear();
    if (in.find('\r') != std::string_view::npos) {
      for (std::size_t pos = 0; pos < in.size();) {
        const std::size_t r = in.find('\r', pos);
        normal.append(in.substr(pos, r == std::string_view::npos ? std::string_view::npos : r - pos));
        if (r == std::string_view::npos) break;
        normal += '\n';
        pos = r + 1;
        if (pos == in.size()) skip_lf = true;
        else if (in[pos] == '\n') ++pos;
      }
      in = normal;
    }
    std::size_t at = 0;
    for (std::size_t lf; (lf = in.find('\n', at)) != std::string_view::npos; at = lf + 1)
      feeder.Piece(in.data() + at, lf + 1 - at, true);
    if (at < in.size()) feeder.Piece(in.data() + at, in.size() - at, false);
  };
  // The first line whole before anything is judged (a pipe may bring it in
  // pieces): the byte-order mark and the separator are seen in it however
  // the bytes came.
  constexpr std::size_t kHeadLimit = 1 << 16;
  std::string head;
  bool ended = false;
  while (head.find_first_of("\r\n") == std::string::npos && head.size() < kHeadLimit) {
    const long got = read(buf.data(), buf.size());
    if (got < 0) return false;
    if (got == 0) {
      ended = true;
      break;
    }
    head.append(buf.data(), static_cast<std::size_t>(got));
  }
  std::string_view first = head;
  if (first.substr(0, 2) == "\xFF\xFE" || first.substr(0, 2) == "\xFE\xFF") {
    rows.Error(1, "the file is UTF-16, not UTF-8: save it as CSV UTF-8");
    return true;
  }
  if (first.substr(0, 3) == "\xEF\xBB\xBF") first.remove_prefix(3);  // a spreadsheet's byte-order mark
  // The header in CP1251: the encoding is what is wrong, not the separator.
  const std::string_view line = first.substr(0, first.find_first_of("\r\n"));
  if (line == HeaderIn1251(';') || line == HeaderIn1251(',')) {
    rows.Error(1, "the file is in CP1251, not UTF-8 (its header row says so): save it as CSV UTF-8");
    return true;
  }
  if (SemicolonHeader(first.substr(0, first.find_first_of("\r\n")))) feeder.Start(';');
  if (!first.empty()) feed(first);
  while (!ended) {
    const long got = read(buf.data(), buf.size());
    if (got < 0) return false;
    if (got == 0) break;
    feed(std::string_view(buf.data(), static_cast<std::size_t>(got)));
  }
  feeder.Finish();
  return true;
}

std::vector<RowProblem> ImportCsv(std::string_view csv, CardList& list, std::size_t piece) {
  std::vector<RowProblem> problems;
  RowChecker rows([&](const RowProblem& p) { problems.push_back(p); });
  ReadCsv(
      [&](char* buf, std::size_t size) {
        const std::size_t n = std::min({size, piece, csv.size()});
        std::memcpy(buf, csv.data(), n);
        csv.remove_prefix(n);
        return static_cast<long>(n);
      },
      rows);
  if (!rows.failed()) rows.MoveTo(list);
  return problems;
}
