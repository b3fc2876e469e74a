// The card file: four lines a record (name, position, "%d.%d.%d", address), each
// ended by CR LF, CP866 as typed, no header or trailer. Reading drops CR bytes
// and stops at a byte 26, so bare-LF files read the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/cardlist.hpp"
#include "core/result.hpp"
#include "core/safesave.hpp"

// The byte that ends a card file when it is read, wherever it stands.
inline constexpr char kEndOfFile = 26;

// Writing: the whole file is encoded into memory before anything touches disk.
void nline(std::string& f);
void outfile(std::string& f, const persone& elem);
std::string EncodeCards(const CardList& list);

// What reading had to change in a line to make it fit its record.
enum class Mend : std::uint8_t {
  kCut,       // longer than the field: cut at its size
  kZeroByte,  // a zero byte: cut there
  kNotDate,   // no "%d.%d.%d" alone: read as far as it goes, 0 for the rest
  kClamped,   // a number of the date outside -32768..32767: the nearest end
  kMissing,   // the file ended before the record's line: empty
  kLeftOut,   // the record is past the most a list holds: not read
};
struct MendNote {
  long record;  // 0 for the file's first
  Field field;
  Mend why;
};

// Reads records line by line from bytes in memory or from a file descriptor.
// A damaged record never shifts the ones after it: every record is four lines,
// whatever they hold.
class CardReader {
 public:
  CardReader(const char* data, std::size_t size);  // bytes in memory
  // Reads fd in blocks of the given size (smaller ones only in tests).
  explicit CardReader(int fd, std::size_t block = std::size_t{1} << 16);
  CardReader(const CardReader&) = delete;
  CardReader& operator=(const CardReader&) = delete;

  // Reads the next record into elem's data fields; 0 when one was read, -1
  // when no byte at all is left where a record would begin.
  int infile(persone& elem);

  // Something had to be cut, clamped or filled in to fit the record.
  bool adjusted() const { return adjusted_; }
  void MarkAdjusted() { adjusted_ = true; }
  // A read error on the descriptor.
  bool failed() const { return failed_; }
  // No byte is left to read.
  bool AtEnd();
  // Every block read from the descriptor is also fed to m; drained() tells
  // whether it was read to its end, so that m has seen the whole file.
  void StampInto(StampMaker* m) { stamp_ = m; }
  bool drained() const { return drained_; }
  // Each line that had to be changed is told to `tell` (for reports of a
  // card file; reading is the same without it).
  void TellMends(std::function<void(const MendNote&)> tell) { tell_ = std::move(tell); }
  void Tell(const MendNote& note) const {
    if (tell_) tell_(note);
  }

 private:
  void Adjust(Mend why) {
    adjusted_ = true;
    if (!line_mend_) line_mend_ = why;
  }
  bool Fill();
  // Reads one line into out (at most cap bytes kept, cut at a zero byte);
  // false when the input ended before the line began.
  bool ReadLine(char* out, std::size_t cap, std::size_t& len);

  const char* p_ = nullptr;
  const char* e_ = nullptr;
  int fd_ = -1;
  std::size_t block_size_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  bool adjusted_ = false;
  bool drained_ = false;
  StampMaker* stamp_ = nullptr;
  std::string block_;
  long records_ = 0;
  std::optional<Mend> line_mend_;  // of the line just read
  std::function<void(const MendNote&)> tell_;
};

struct LoadResult {
  bool adjusted = false;   // damaged or over-long file: something was changed
  bool failed = false;     // a read error
  bool truncated = false;  // records past the most a list holds were left out
};

// Appends every record of the reader to list (at most kMaxRecords in all).
LoadResult LoadCards(CardReader& reader, CardList& list);
// Hands each record to `each` as it is read, the same ones LoadCards would
// keep, without keeping any.
LoadResult ForEachCard(CardReader& reader, const std::function<void(const persone&)>& each);

// Opens path for reading if it is a regular file; -1 otherwise, errno set
// (EISDIR, EINVAL for another kind of file).
int OpenRegularForRead(const std::string& path);

// A whole card file read by path into a list of its own.
struct CardFileRead {
  Result result;    // Fault::kNotOpened, or Fault::kReadFailed
  LoadResult load;
  FileStamp stamp;  // which version of the file was read
};
CardFileRead LoadCardFile(const std::string& path, CardList& into);
