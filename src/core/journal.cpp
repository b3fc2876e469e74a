#include "core/journal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>

#include "core/cardformat.hpp"
#include "core/emergency.hpp"
#include "core/safesave.hpp"
#include "core/sort.hpp"

namespace {

constexpr char kMagic[] = "staffcards journal 1";
constexpr char kNoList[] = "a journal with no list in it";
constexpr char kSuffix[] = ".staffcards-journal";

std::uint64_t Checksum(std::string_view bytes) { return StampOfBytes(bytes).hash; }

std::string HostName() {
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  return host;
}

// Tells one boot from the next: a pid seen again after a reboot is another program.
std::string BootId() {
  std::string id;
  if (FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "re")) {
    char buf[64] = {};
    if (std::fgets(buf, sizeof buf, f)) id = buf;
    std::fclose(f);
  }
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
  return id;
}

// The time the process started, in clock ticks since the boot (field 22 of
// /proc/PID/stat): a pid taken again by another process has another. 0
// when it cannot be read.
unsigned long long ProcessStart(long pid, char* state = nullptr) {
  std::string stat;
  if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re")) {
    char buf[1024] = {};
    stat.assign(buf, std::fread(buf, 1, sizeof buf - 1, f));
    std::fclose(f);
  }
  const std::size_t paren = stat.rfind(')');  // the name may hold blanks and parentheses
  if (paren == std::string::npos) return 0;
  std::istringstream fields(stat.substr(paren + 1));
  std::string field;
  unsigned long long start = 0;
  for (int n = 3; n <= 22 && fields >> field; ++n) {
    if (n == 3 && state) *state = field[0];
    if (n == 22) start = std::strtoull(field.c_str(), nullptr, 10);
  }
  return start;
}

// A header value from outside goes into one line: line breaks masked.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = '?';
  return s;
}

// The state directory, made owner-only as far as it is missing, and opened
// only if it is the user's alone: a real directory (not a link), of this
// user, that nobody else may write, as ssh wants ~/.ssh. -1 and why not.
int OpenStateDir(const std::string& path, std::string& why) {
  std::size_t at = 0;
  while ((at = path.find('/', at + 1)) != std::string::npos) ::mkdir(path.substr(0, at).c_str(), 0700);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    why = path + ": " + std::strerror(errno);
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    why = path + (errno == ELOOP || errno == ENOTDIR ? std::string(" is no directory of its own (a symbolic link?)")
                                                     : ": " + std::string(std::strerror(errno)));
  } else if (::fstat(fd, &st) != 0) {
    why = path + ": " + std::strerror(errno);
  } else if (st.st_uid != ::geteuid()) {
    why = path + " is another user's";
  } else if (st.st_mode & 022) {
    why = path + " may be written by others";
  } else {
    return fd;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

// A record's line: "KIND LENGTH CHECKSUM".
std::string RecordHead(char kind, std::string_view payload) {
  char head[64];
  std::snprintf(head, sizeof head, "%c %zu %016llx\n", kind, payload.size(),
                static_cast<unsigned long long>(Checksum(payload)));
  return head;
}

// Opens a new journal file in the directory open as dirfd (named dir) under
// name, or name.1 ... name.9 where taken, never following a link and never
// taking another's file.
int CreateIn(int dirfd, const std::string& dir, const std::string& name, std::string& path) {
  for (int n = 0; n < 10; ++n) {
    std::string file = name;
    if (n) file.append(".").append(std::to_string(n));
    path = dir + "/" + file;
    const int fd = ::openat(dirfd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// ".NAME.staffcards-journal" for the card file NAME.
std::string JournalName(const std::string& cardfile) {
  std::string name(1, '.');
  name.append(BaseOf(cardfile)).append(kSuffix);
  return name;
}

// A journal's name, not one moved aside as damaged.
bool LooksLikeJournalName(const std::string& name) {
  constexpr std::string_view kAside = ".damaged";
  return name.find(kSuffix) != std::string::npos &&
         !(name.size() >= kAside.size() && name.compare(name.size() - kAside.size(), kAside.size(), kAside) == 0);
}

}  // namespace

void SortByNumber(CardList& list, int field) {
  if (field >= 1 && field <= static_cast<int>(kFields.size())) SortBy(list, kFields[static_cast<std::size_t>(field - 1)].field);
}

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

bool Journal::Begin(const std::string& cardfile, const CardList& list, const std::string& state_dir, Place from) {
  if (fd_ >= 0) {  // a journal begun anew replaces the one there was
    ::close(fd_);
    fd_ = -1;
    Unlink(path_);
  }
  const std::string canonical = cardfile.empty() ? std::string() : CanonicalTarget(cardfile);
  std::string header = kMagic;
  for (const auto& [key, value] :
       {std::pair<const char*, std::string>{"file", OneLine(canonical)}, {"pid", std::to_string(::getpid())},
        {"start", std::to_string(ProcessStart(::getpid()))}, {"host", OneLine(HostName())}, {"boot", BootId()},
        {"time", std::to_string(static_cast<long long>(std::time(nullptr)))}})
    header.append("\n").append(key).append(" ").append(value);
  header.append("\n\n");
  const std::string snapshot = EncodeCards(list);
  // Beside the card file, as a hidden file; in the state directory for a
  // list without one, or where its directory takes no file or no write.
  for (int p = from; p < kPlaces; ++p) {
    const Place place = static_cast<Place>(p);
    std::string dir, name;
    int dirfd = -1;
    if (place == kBesideCardFile && !canonical.empty()) {
      dir = DirOf(canonical);
      name = JournalName(canonical);
      dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dirfd < 0) fault_ = dir + ": " + std::strerror(errno);
    } else if (place == kStateDir && !state_dir.empty()) {
      dir = state_dir;
      name = (canonical.empty() ? std::string("new-list") : BaseOf(canonical)) + "." + std::to_string(::getpid()) +
             kSuffix;
      dirfd = OpenStateDir(state_dir, fault_);
    } else if (place == kStateDir) {
      fault_ = "no state directory (HOME is not set, XDG_STATE_HOME not an absolute path)";
    }
    if (dirfd < 0) continue;
    const int fd = CreateIn(dirfd, dir, name, path_);
    if (fd < 0) fault_ = dir + ": " + std::strerror(errno);
    ::close(dirfd);
    if (fd < 0) {
      path_.clear();
      continue;
    }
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
  fault_ = path_ + ": " + std::strerror(errno);
  if (whole_ == 0) {
    ::close(fd_);
    fd_ = -1;
    Unlink(path_);
    return false;
  }
  // What the file now ends in is a torn record, which a recovery drops
  // anyway; cut off, it cannot be taken for a whole one later.
  if (ops_.ftruncate(fd_, whole_) == 0) ops_.fdatasync(fd_);
  ::close(fd_);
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
  ::close(fd_);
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

bool Journal::Added(const persone& p) {
  std::string card;
  outfile(card, p);
  return Append('A', card);
}

bool Journal::Deleted(int id) { return Append('D', std::to_string(id)); }

bool Journal::Sorted(int field) { return Append('O', std::to_string(field)); }

void Journal::End() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  Unlink(path_);
  Unlink(left_);
  fault_.clear();
}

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

// What a journal may hold: a list is a card file of at most 32767 records,
// a change a card or a number; a journal begins afresh long before it
// holds kMaxJournalRecords (Journal::kFreshAfter), so more is no journal
// of ours.
constexpr std::size_t kMaxList = 16u << 20, kMaxChange = 4096, kMaxJournalRecords = 100000;

}  // namespace

bool ReadJournalFrom(int fd, JournalRead& out, std::string& why) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    why = "another user's";
    return false;
  }
  Stream in(fd);
  std::string l;
  if (!in.Line(l, sizeof kMagic) || l != kMagic) {
    why = in.failed() ? std::strerror(errno) : "not a journal of this program";
    return false;
  }
  out = JournalRead{};
  while (in.Line(l, PATH_MAX + 64) && !l.empty()) {  // the longest is the file's path
    const std::size_t sp = l.find(' ');
    const std::string key = l.substr(0, sp), value = sp == std::string::npos ? "" : l.substr(sp + 1);
    if (key == "file") out.cardfile = value;
    else if (key == "pid") out.pid = std::strtol(value.c_str(), nullptr, 10);
    else if (key == "start") out.start = std::strtoull(value.c_str(), nullptr, 10);
    else if (key == "host") out.host = value;
    else if (key == "boot") out.boot = value;
    else if (key == "time") out.time = static_cast<std::time_t>(std::strtoll(value.c_str(), nullptr, 10));
  }
  CardList list;
  bool begun = false;
  std::string payload, end;
  for (std::size_t records = 0;; ++records) {
    if (!in.Line(l, 60)) {
      out.torn = !l.empty();  // a head cut short, or too long for one
      break;
    }
    char kind = 0;
    std::size_t size = 0;
    unsigned long long sum = 0;
    if (records == kMaxJournalRecords || std::sscanf(l.c_str(), "%c %zu %llx", &kind, &size, &sum) != 3 ||
        size > (kind == 'S' ? kMaxList : kMaxChange) || !in.Bytes(payload, size) || !in.Bytes(end, 1) ||
        end != "\n" || Checksum(payload) != sum) {
      out.torn = true;
      break;
    }
    if (kind == 'S') {
      CardList fresh;
      CardReader reader(payload.data(), payload.size());
      LoadCards(reader, fresh);
      list.Replace(std::move(fresh));
      begun = true;
    } else if (!begun) {
      out.torn = true;
      break;
    } else if (kind == 'A') {
      auto rec = std::make_unique<persone>();
      CardReader reader(payload.data(), payload.size());
      if (!list.Full() && reader.infile(*rec) == 0) list.AddItem(std::move(rec));
    } else if (kind == 'D') {
      const long id = std::strtol(payload.c_str(), nullptr, 10);
      if (id >= 1 && id <= list.count) list.Remove(static_cast<int>(id));
    } else if (kind == 'O') {
      SortByNumber(list, static_cast<int>(std::strtol(payload.c_str(), nullptr, 10)));
    } else {
      out.torn = true;
      break;
    }
    ++out.changes;
  }
  if (!out.torn && in.failed()) out.torn = true;  // what could not be read is as if cut off
  if (!begun) {
    why = kNoList;
    return false;
  }
  out.cards = EncodeCards(list);
  return true;
}

bool ReadJournal(const std::string& path, JournalRead& out, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
    return false;
  }
  const bool ok = ReadJournalFrom(fd, out, why);
  ::close(fd);
  return ok;
}

Liveness JournalLiveness(const JournalRead& j) {
  if (j.pid <= 0 || j.host != HostName() || j.boot != BootId()) return Liveness::kStale;
  if (::kill(static_cast<pid_t>(j.pid), 0) != 0 && errno != EPERM) return Liveness::kStale;
  char state = 0;
  const unsigned long long start = ProcessStart(j.pid, &state);
  // A process killed and not yet reaped still answers: it runs no more.
  if (state == 'Z' || state == 'X') return Liveness::kStale;
  if (start == 0 || j.start == 0) return Liveness::kUnsure;  // no start time to tell one process from another
  return start == j.start ? Liveness::kLive : Liveness::kStale;
}

bool JournalIsLive(const JournalRead& j) { return JournalLiveness(j) != Liveness::kStale; }

std::string JournalStateDir() {
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/staffcards";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/state/staffcards";
  return {};
}

namespace {

// Whether a symbolic link stands on the way to dir, an absolute path: a
// journal names its card file's canonical path, so a link there now is one
// that was put there since. (A directory that is gone is no link.)
bool LinkOnTheWay(const std::string& dir) {
  int at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::size_t from = 1;
  while (at >= 0 && from < dir.size()) {
    std::size_t slash = dir.find('/', from);
    if (slash == std::string::npos) slash = dir.size();
    const std::string part = dir.substr(from, slash - from);
    from = slash + 1;
    if (part.empty() || part == ".") continue;
    const int next = ::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
      ::close(at);
      return true;
    }
    ::close(at);
    at = next;
  }
  if (at >= 0) ::close(at);
  return false;
}

std::string When(std::time_t t) {
  char when[32] = "an unknown time";
  if (const std::tm* tm = std::localtime(&t)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", tm);
  return when;
}

}  // namespace

int RecoverJournals(const std::string& cardfile, const std::string& state_dir, const char* home,
                    std::vector<std::string>& said) {
  const std::string canonical = cardfile.empty() ? std::string() : CanonicalTarget(cardfile);
  std::vector<std::string> candidates;
  const auto scan = [&](const std::string& dir, const std::string& prefix) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.rfind(prefix, 0) == 0 && LooksLikeJournalName(name)) candidates.push_back(dir + "/" + name);
    }
    ::closedir(d);
  };
  if (!canonical.empty()) scan(DirOf(canonical), JournalName(canonical));
  else scan(".", "");
  if (!state_dir.empty()) scan(state_dir, "");
  std::vector<std::pair<dev_t, ino_t>> done;  // a journal under two names is recovered once
  int recovered = 0;
  for (const std::string& path : candidates) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      said.push_back("staffcards: " + path + ": " + (errno == ELOOP ? "a symbolic link" : std::strerror(errno)) +
                     ", not a journal to recover; left alone");
      continue;
    }
    const Fd closer(fd);
    struct stat st;
    if (::fstat(fd, &st) == 0 &&
        std::find(done.begin(), done.end(), std::pair{st.st_dev, st.st_ino}) != done.end()) {
      ::unlink(path.c_str());  // another name of one just recovered
      continue;
    }
    // Another recovery of it under way, or over (its names gone): not again.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) continue;
    JournalRead j;
    std::string why;
    if (!ReadJournalFrom(fd, j, why)) {
      // Ours, but cut off before the list was whole: nothing to give back,
      // and said once, not at every start.
      if (why == kNoList && ::access((path + ".damaged").c_str(), F_OK) != 0 &&
          ::rename(path.c_str(), (path + ".damaged").c_str()) == 0) {
        said.push_back("staffcards: " + path + ": " + why + "; moved aside to " + path + ".damaged");
        continue;
      }
      said.push_back("staffcards: " + path + ": " + why + ", not a journal to recover; left alone");
      continue;
    }
    if (!canonical.empty() && j.cardfile != canonical) continue;  // another file's, in the state directory
    const Liveness live = JournalLiveness(j);
    if (live == Liveness::kLive) continue;  // a running program's
    if (live == Liveness::kUnsure) {
      said.push_back("staffcards: " + path + ": in use by pid " + std::to_string(j.pid) + "? left alone");
      continue;
    }
    // The copy goes beside the card file, unless a link now leads its
    // directory elsewhere: then to the state directory (or home).
    std::string beside = j.cardfile, note;
    if (!j.cardfile.empty() && LinkOnTheWay(DirOf(j.cardfile))) {
      const std::string safe = !state_dir.empty() ? state_dir : home ? std::string(home) : std::string(".");
      beside = safe + "/" + BaseOf(j.cardfile);
      note = " (" + DirOf(j.cardfile) + " is reached through a symbolic link now: nothing was written there)";
    }
    const EmergencyCopy copy = SaveEmergencyCopy(j.cards, beside, home);
    if (copy.path.empty()) {
      said.push_back("staffcards: " + path + ": the unsaved list could not be written: " + copy.why());
      continue;
    }
    said.push_back("staffcards: recovered " + std::to_string(j.changes) + (j.changes == 1 ? " change of " : " changes of ") +
                   When(j.time) + " to " + copy.path + note);
    ::unlink(path.c_str());
    done.emplace_back(st.st_dev, st.st_ino);
    ++recovered;
  }
  return recovered;
}
