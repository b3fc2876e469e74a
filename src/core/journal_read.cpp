// The journal's reader, a record at a time and in bounded memory, and
// whether the program that wrote a journal still runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/cardformat.hpp"
#include "core/fdio.hpp"
#include "core/host.hpp"
#include "core/journal.hpp"
#include "core/result.hpp"
#include "journalformat.hpp"

namespace {

// Reads a journal a piece at a time: lines of a bounded length, and
// payloads of the size their records give.
class Stream {
 public:
  explicit Stream(int fd) : fd_(fd) {}
  // The next line without its '\n'; false at the end or past `max` bytes.
  bool Line(std::string& line, std::size_t max) {
    line.clear();
    for (;;) {
      if (at_ == buf_.size() && !Fill()) return false;
      const std::size_t nl = buf_.find('\n', at_);
      const std::size_t end = nl == std::string::npos ? buf_.size() : nl;
      line.append(buf_, at_, end - at_);
      at_ = end;
      if (line.size() > max) return false;
      if (nl != std::string::npos) {
        ++at_;
        return true;
      }
    }
  }
  bool Bytes(std::string& out, std::size_t n) {
    out.clear();
    while (out.size() < n) {
      if (at_ == buf_.size() && !Fill()) return false;
      const std::size_t take = std::min(n - out.size(), buf_.size() - at_);
      out.append(buf_, at_, take);
      at_ += take;
    }
    return true;
  }
  bool failed() const { return failed_; }

 private:
  bool Fill() {
    buf_.resize(1 << 16);
    const ssize_t n = ReadSome(fd_, buf_.data(), buf_.size());
    failed_ |= n < 0;
    buf_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    at_ = 0;
    return n > 0;
  }
  int fd_;
  std::string buf_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

}  // namespace

namespace {

// The header's "key value" lines, up to the blank line.
void ReadHeader(Stream& in, JournalRead& out) {
  std::string l;
  while (in.Line(l, PATH_MAX + 64) && !l.empty()) {  // the longest is the file's path
    const std::size_t sp = l.find(' ');
    const std::string key = l.substr(0, sp), value = sp == std::string::npos ? "" : l.substr(sp + 1);
    if (key == "file") out.cardfile = value;
    else if (key == "pid") out.pid = std::strtol(value.c_str(), nullptr, 10);
    else if (key == "start") out.start = std::strtoull(value.c_str(), nullptr, 10);
    else if (key == "host") out.host = value;
    else if (key == "boot") out.boot = value;
    else if (key == "time") out.time = static_cast<std::time_t>(std::strtoll(value.c_str(), nullptr, 10));
    else if (key == "discarded") out.discarded = std::strtol(value.c_str(), nullptr, 10);
  }
}

// The next whole record, its checksum right; false at the end or where the
// journal is torn (`torn` then says which).
bool NextRecord(Stream& in, std::size_t records, char& kind, std::string& payload, bool& torn) {
  std::string l, end;
  if (!in.Line(l, 60)) {
    torn = !l.empty();  // a head cut short, or too long for one
    return false;
  }
  std::size_t size = 0;
  unsigned long long sum = 0;
  torn = records == kMaxJournalRecords || std::sscanf(l.c_str(), "%c %zu %llx", &kind, &size, &sum) != 3 ||
         size > (kind == 'S' ? kMaxJournalList : kMaxJournalChange) || !in.Bytes(payload, size) ||
         !in.Bytes(end, 1) || end != "\n" || JournalChecksum(payload) != sum;
  return !torn;
}

// A change replayed on the list; false for a kind no journal has.
bool Replay(char kind, const std::string& payload, CardList& list) {
  switch (kind) {
    case 'A': {
      auto rec = std::make_unique<persone>();
      CardReader reader(payload.data(), payload.size());
      if (!list.Full() && reader.infile(*rec) == 0) list.AddItem(std::move(rec));
      return true;
    }
    case 'D': {
      const long id = std::strtol(payload.c_str(), nullptr, 10);
      if (id >= 1 && id <= list.count) list.Remove(static_cast<int>(id));
      return true;
    }
    case 'O': SortByNumber(list, static_cast<int>(std::strtol(payload.c_str(), nullptr, 10))); return true;
    default: return false;
  }
}

}  // namespace

Result ReadJournalFrom(int fd, JournalRead& out) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Fault::kReadFailed;
  if (!S_ISREG(st.st_mode)) return Fault::kNotRegular;
  if (st.st_uid != ::geteuid()) return Fault::kNotOwn;
  Stream in(fd);
  std::string l;
  if (!in.Line(l, sizeof kJournalMagic) || l != kJournalMagic) return in.failed() ? Fault::kReadFailed : Fault::kNotJournal;
  out = JournalRead{};
  ReadHeader(in, out);
  CardList list;
  bool begun = false;
  char kind = 0;
  std::string payload;
  for (std::size_t records = 0; NextRecord(in, records, kind, payload, out.torn); ++records) {
    if (kind == 'S') {  // the list as it stood: what follows changes it
      CardList fresh;
      CardReader reader(payload.data(), payload.size());
      LoadCards(reader, fresh);
      list.Replace(std::move(fresh));
      begun = true;
    } else if (!begun || !Replay(kind, payload, list)) {
      out.torn = true;
      break;
    }
    ++out.changes;
  }
  if (!out.torn && in.failed()) out.torn = true;  // what could not be read is as if cut off
  if (!begun) return Fault::kNoList;
  out.cards = EncodeCards(list);
  return {};
}

Result ReadJournal(const std::string& path, JournalRead& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? Fault::kLink : Fault::kReadFailed;
  const Result r = ReadJournalFrom(fd, out);
  ::close(fd);
  return r;
}

Liveness JournalLiveness(const JournalRead& j) {
  if (j.host != HostName() || j.boot != BootId()) return Liveness::kStale;
  return ProcessLiveness(j.pid, j.start);
}

bool JournalIsLive(const JournalRead& j) { return JournalLiveness(j) != Liveness::kStale; }
