// The journal's writer: a snapshot of the list, then each change, synced.
#include "core/journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "core/cardformat.hpp"
#include "core/host.hpp"
#include "core/result.hpp"
#include "journalformat.hpp"

namespace {

// A header value from outside goes into one line: line breaks masked.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = '?';
  return s;
}

// Opens a new journal file in the directory open as dirfd (named dir) under
// name, or name.1 ... name.9 where taken, never following a link and never
// taking another's file.
int CreateIn(FileOps& ops, int dirfd, const std::string& dir, const std::string& name, std::string& path) {
  for (int n = 0; n < 10; ++n) {
    std::string file = name;
    if (n) file.append(".").append(std::to_string(n));
    path = dir + "/" + file;
    const int fd = ops.openat(dirfd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The header: what tells whose journal it is, and whether its program
// runs; a list given up says how many changes it held.
std::string Header(const std::string& canonical, long discarded = 0) {
  std::string header = kJournalMagic;
  for (const auto& [key, value] :
       {std::pair<const char*, std::string>{"file", OneLine(canonical)}, {"pid", std::to_string(::getpid())},
        {"start", std::to_string(ProcessStart(::getpid()))}, {"host", OneLine(HostName())}, {"boot", BootId()},
        {"time", std::to_string(static_cast<long long>(std::time(nullptr)))}})
    header.append("\n").append(key).append(" ").append(value);
  if (discarded > 0) header.append("\ndiscarded ").append(std::to_string(discarded));
  return header.append("\n\n");
}

}  // namespace

Journal::~Journal() {
  if (fd_ >= 0) ops_.close(fd_);
}

bool Journal::Begin(const std::string& cardfile, const CardList& list, const std::string& state_dir, Place from) {
  if (fd_ >= 0) {  // a journal begun anew replaces the one there was
    ops_.close(fd_);
    fd_ = -1;
    Unlink(path_);
  }
  const std::string canonical = cardfile.empty() ? std::string() : CanonicalTarget(cardfile);
  const std::string header = Header(canonical), snapshot = EncodeCards(list);
  for (int p = from; p < kPlaces; ++p) {
    const Place place = static_cast<Place>(p);
    std::string dir;
    const int fd = Create(place, canonical, state_dir, dir);
    if (fd < 0) continue;
    // The card file's permission bits and group, as its emergency copy has.
    struct stat card;
    if (!canonical.empty() && ::stat(canonical.c_str(), &card) == 0 && S_ISREG(card.st_mode)) {
      mode_t mode = card.st_mode & 0666;
      struct stat own;
      if (::fstat(fd, &own) == 0 && own.st_gid != card.st_gid &&
          ops_.fchown(fd, static_cast<uid_t>(-1), card.st_gid) != 0)
        mode &= ~static_cast<mode_t>(070);
      ops_.fchmod(fd, mode | 0600);
    }
    fd_ = fd;
    place_ = place;
    whole_ = 0;
    records_ = 0;
    written_ = 0;
    if (!Append('S', snapshot, header)) continue;  // nothing whole in it: gone again
    SyncDir(ops_, dir);  // the journal's name survives a power cut too
    Unlink(left_);        // this one holds all that one did, and more
    return true;
  }
  return false;
}

// A new journal file at that place: beside the card file, as a hidden file;
// in the state directory for a list without one, or where its directory
// takes no file or no write. -1, with the fault noted, where it cannot be.
int Journal::Create(Place place, const std::string& canonical, const std::string& state_dir, std::string& dir) {
  std::string name;
  int dirfd = -1;
  if (place == kBesideCardFile && !canonical.empty()) {
    dir = DirOf(canonical);
    name = JournalName(canonical);
    dirfd = ops_.openat(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dirfd < 0) fault_ = dir + ": " + ErrorWords(errno);
  } else if (place == kStateDir && !state_dir.empty()) {
    dir = state_dir;
    name = (canonical.empty() ? std::string("new-list") : BaseOf(canonical)) + "." + std::to_string(::getpid()) +
           kJournalSuffix;
    dirfd = OpenStateDir(state_dir, fault_);
  } else if (place == kStateDir) {
    fault_ = "no state directory (HOME is not set, XDG_STATE_HOME not an absolute path)";
  }
  if (dirfd < 0) return -1;
  const int fd = CreateIn(ops_, dirfd, dir, name, path_);
  if (fd < 0) {
    fault_ = dir + ": " + ErrorWords(errno);
    path_.clear();
  }
  ops_.close(dirfd);
  return fd;
}

// A record, synced. Where that fails, the journal is cut back to its last
// whole record and kept for a recovery; one that holds no whole record yet
// is removed.
bool Journal::Append(char kind, std::string_view payload, std::string_view before) {
  if (fd_ < 0) return false;
  const std::string head = std::string(before) + RecordHead(kind, payload);
  if (WriteAll(ops_, fd_, head) && WriteAll(ops_, fd_, payload) && WriteAll(ops_, fd_, "\n") &&
      ops_.fdatasync(fd_) == 0) {
    written_ += head.size() + payload.size() + 1;
    whole_ += static_cast<off_t>(head.size() + payload.size() + 1);
    ++records_;
    return true;
  }
  fault_ = path_ + ": " + ErrorWords(errno);
  if (whole_ == 0) {
    ops_.close(fd_);
    fd_ = -1;
    Unlink(path_);
    return false;
  }
  // What the file now ends in is a torn record, which a recovery drops
  // anyway; cut off, it cannot be taken for a whole one later.
  if (ops_.ftruncate(fd_, whole_) == 0) ops_.fdatasync(fd_);
  ops_.close(fd_);
  fd_ = -1;
  Unlink(left_);  // an older one holds less than this one
  left_ = std::move(path_);
  path_.clear();
  return false;
}

void Journal::Refresh(const std::string& cardfile, const CardList& list, const std::string& state_dir) {
  if (fd_ < 0 || records_ < kFreshAfter) return;
  Journal fresh(ops_);
  if (!fresh.Begin(cardfile, list, state_dir, place_) || fresh.place_ != place_) {
    fresh.End();  // only another place took it, or none: this one goes on where it was
    return;
  }
  ops_.close(fd_);
  Unlink(path_);
  fd_ = std::exchange(fresh.fd_, -1);
  path_ = std::exchange(fresh.path_, {});
  whole_ = fresh.whole_;
  records_ = fresh.records_;
  written_ = fresh.written_;
}

void Journal::Unlink(std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
  path.clear();
}

bool Journal::Added(const persone& p) { return Record(Change::Added(p)); }

bool Journal::Deleted(int id) { return Append('D', std::to_string(id)); }

bool Journal::Sorted(int field) { return Append('O', std::to_string(field)); }

std::string Journal::Keep(const std::string& dir, const std::string& name, const std::string& cardfile,
                          const CardList& list, long changes) {
  const std::string canonical = cardfile.empty() ? std::string() : CanonicalTarget(cardfile);
  const int dirfd = OpenStateDir(dir, fault_);
  if (dirfd < 0) return {};
  Journal kept(ops_);
  kept.fd_ = CreateIn(ops_, dirfd, dir, name, kept.path_);
  ops_.close(dirfd);
  if (kept.fd_ < 0) {
    fault_ = dir + ": " + ErrorWords(errno);
    return {};
  }
  ops_.fchmod(kept.fd_, 0600);
  if (!kept.Append('S', EncodeCards(list), Header(canonical, changes))) {
    fault_ = kept.fault_;
    return {};
  }
  SyncDir(ops_, dir);
  ops_.close(std::exchange(kept.fd_, -1));
  return std::exchange(kept.path_, {});  // it stays when `kept` goes
}

bool Journal::Record(const Change& change) {
  switch (change.kind) {
    case Change::kAdd: return Append('A', change.card);
    case Change::kDelete: return Deleted(change.id);
    case Change::kSort: return Sorted(static_cast<int>(change.field) + 1);
  }
  return false;
}

void Journal::End() {
  if (fd_ >= 0) ops_.close(fd_);
  fd_ = -1;
  Unlink(path_);
  Unlink(left_);
  fault_.clear();
}

