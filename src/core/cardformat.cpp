#include "core/cardformat.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/date.hpp"
#include "core/fdio.hpp"

void nline(std::string& f) { f += "\r\n"; }

void outfile(std::string& f, const persone& elem) {
  char date[24];
  for (const FieldDef& d : kFields) {
    f += FieldBytes(elem, d, date);
    nline(f);
  }
}

std::string EncodeCards(const CardList& list) {
  std::string f;
  f.reserve(static_cast<std::size_t>(list.count) * 80);
  for (const persone* p = list.beg.get(); p; p = p->next.get()) outfile(f, *p);
  return f;
}

CardReader::CardReader(const char* data, std::size_t size) : p_(data), e_(data + size) {}

CardReader::CardReader(int fd, std::size_t block) : fd_(fd), block_size_(block > 0 ? block : 1) {}

bool CardReader::Fill() {
  if (eof_) return false;
  if (fd_ < 0) {
    eof_ = true;
    return false;
  }
  block_.resize(block_size_);
  const ssize_t n = ReadSome(fd_, block_.data(), block_size_);
  if (n > 0) {
    p_ = block_.data();
    e_ = p_ + n;
    if (stamp_) stamp_->Add(std::string_view(p_, static_cast<std::size_t>(n)));
    return true;
  }
  if (n < 0) failed_ = true;
  else drained_ = true;
  eof_ = true;
  return false;
}

bool CardReader::AtEnd() {
  if (eof_) return true;
  if (p_ == e_ && !Fill()) return true;
  if (*p_ == kEndOfFile) {
    eof_ = true;
    return true;
  }
  return false;
}

namespace {
// The bytes below 27 among the 8 at p, as a mask with bit 7 of each such
// byte set: CR, LF, a zero, byte 26 or another control code. The lowest set
// bit is exact, which is all that is used.
std::uint64_t ControlMask(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  return (x - kOnes * 27) & ~x & (kOnes * 0x80);
}

// The first byte below 27 in [p, e), or e.
const char* FirstControl(const char* p, const char* e) {
  for (; e - p >= 8; p += 8)
    if (const std::uint64_t m = ControlMask(p)) return p + __builtin_ctzll(m) / 8;
  while (p < e && static_cast<unsigned char>(*p) >= 27) ++p;
  return p;
}
}  // namespace

bool CardReader::ReadLine(char* out, std::size_t cap, std::size_t& len) {
  len = 0;
  if (AtEnd()) return false;
  // The usual case: the whole line is in the block, its first control
  // byte is its line end.
  const char* q = FirstControl(p_, e_);
  const char* next = nullptr;
  if (e_ - q > 1 && q[0] == '\r' && q[1] == '\n') next = q + 2;
  else if (q < e_ && q[0] == '\n') next = q + 1;
  if (next) {
    const std::size_t n = static_cast<std::size_t>(q - p_);
    len = std::min(n, cap);
    if (n > cap) Adjust(Mend::kCut);
    std::memcpy(out, p_, len);
    p_ = next;
    return true;
  }
  bool cut = false;  // stored no more: past the field or after a zero byte
  for (;;) {
    if (p_ == e_ && !Fill()) return true;  // the last line may lack its end
    const char* nl = static_cast<const char*>(std::memchr(p_, '\n', static_cast<std::size_t>(e_ - p_)));
    const char* stop = nl ? nl : e_;
    for (const char* r = p_; r < stop; ++r) {
      const char c = *r;
      if (c == '\r') continue;
      if (c == kEndOfFile) {
        eof_ = true;
        p_ = e_;
        return true;
      }
      if (cut) continue;
      if (c == '\0' || len == cap) {
        cut = true;
        Adjust(c == '\0' ? Mend::kZeroByte : Mend::kCut);
        continue;
      }
      out[len++] = c;
    }
    if (nl) {
      p_ = nl + 1;
      return true;
    }
    p_ = e_;
  }
}

int CardReader::infile(persone& elem) {
  if (AtEnd()) return -1;
  std::size_t len = 0;
  char dateline[64];  // longer than any date: a longer line is no date anyway
  for (const FieldDef& f : kFields) {
    char* out = f.IsDate() ? dateline : f.text(elem);
    const std::size_t cap = f.IsDate() ? sizeof dateline - 1 : f.size - 1;
    line_mend_.reset();
    if (!ReadLine(out, cap, len)) Adjust(Mend::kMissing);  // record cut short
    out[len] = '\0';
    if (f.IsDate()) {
      const DateLine d = ReadDateLine(std::string_view(dateline, len));
      // A date line too long to keep is no date either: said as that.
      if (!d.exact && line_mend_ != Mend::kMissing) {
        line_mend_.reset();
        Adjust(d.clamped ? Mend::kClamped : Mend::kNotDate);
      }
      SetDate(elem, d.date);
    }
    if (line_mend_ && tell_) tell_({records_, f.field, *line_mend_});
  }
  ++records_;
  return 0;
}

namespace {
// Reads records until the reader ends or `room` were read, each into the
// record slot() gives, kept() after it was read.
template <class Slot, class Kept>
LoadResult ReadRecords(CardReader& reader, long room, Slot slot, Kept kept) {
  bool truncated = false;
  for (long n = 0;; ++n) {
    if (n == room) {
      truncated = !reader.AtEnd();
      if (truncated) {  // records beyond the limit are left out
        reader.MarkAdjusted();
        reader.Tell({n, Field::kName, Mend::kLeftOut});
      }
      break;
    }
    if (reader.infile(slot()) != 0) break;
    kept();
  }
  return {reader.adjusted(), reader.failed(), truncated};
}
}  // namespace

LoadResult LoadCards(CardReader& reader, CardList& list) {
  std::unique_ptr<persone> next;
  return ReadRecords(
      reader, kMaxRecords - list.count,
      [&]() -> persone& {
        next = std::make_unique<persone>();
        return *next;
      },
      [&] { list.AddItem(std::move(next)); });
}

LoadResult ForEachCard(CardReader& reader, const std::function<void(const persone&)>& each) {
  persone record;
  return ReadRecords(reader, kMaxRecords, [&]() -> persone& { return record; }, [&] { each(record); });
}

int OpenRegularForRead(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  // Non-blocking, so that a FIFO cannot hang the program before it is refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = why;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

CardFileRead LoadCardFile(const std::string& path, CardList& into) {
  CardFileRead r;
  const int fd = OpenRegularForRead(path);
  if (fd < 0) {
    r.result = {Fault::kNotOpened, errno ? errno : ENOENT};
    return r;
  }
  CardReader reader(fd);
  StampMaker stamp;  // of the bytes as they are read: the version this list is
  reader.StampInto(&stamp);
  r.load = LoadCards(reader, into);
  if (r.load.failed) r.result = Fault::kReadFailed;
  r.stamp = reader.drained() ? stamp.Done() : StampOf(fd);  // stopped early: the rest read too
  ::close(fd);
  return r;
}
