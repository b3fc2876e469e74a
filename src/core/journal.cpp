#include "core/journal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/cardfile.hpp"
#include "core/rescue.hpp"
#include "core/safesave.hpp"
#include "core/sort.hpp"

namespace {

constexpr char kMagic[] = "staffcards journal 1";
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

bool LooksLikeJournalName(const std::string& name) { return name.find(kSuffix) != std::string::npos; }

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
        {"host", OneLine(HostName())}, {"boot", BootId()},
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

bool ReadJournal(const std::string& path, JournalRead& out, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
    return false;
  }
  struct stat st;
  std::string bytes;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (st.st_uid != ::geteuid()) {
    why = "another user's";
  } else {
    if (!ReadAll(fd, bytes)) why = std::strerror(errno);
  }
  ::close(fd);
  if (!why.empty()) return false;
  std::string_view in = bytes;
  const auto line = [&](std::string_view& l) {
    const std::size_t nl = in.find('\n');
    if (nl == std::string_view::npos) return false;
    l = in.substr(0, nl);
    in.remove_prefix(nl + 1);
    return true;
  };
  std::string_view l;
  if (!line(l) || l != kMagic) {
    why = "not a journal of this program";
    return false;
  }
  out = JournalRead{};
  while (line(l) && !l.empty()) {
    const std::size_t sp = l.find(' ');
    const std::string_view key = l.substr(0, sp), value = sp == std::string_view::npos ? "" : l.substr(sp + 1);
    if (key == "file") out.cardfile = value;
    else if (key == "pid") out.pid = std::strtol(std::string(value).c_str(), nullptr, 10);
    else if (key == "host") out.host = value;
    else if (key == "boot") out.boot = value;
    else if (key == "time") out.time = static_cast<std::time_t>(std::strtoll(std::string(value).c_str(), nullptr, 10));
  }
  CardList list;
  bool begun = false;
  while (!in.empty()) {
    char kind = 0;
    std::size_t size = 0;
    unsigned long long sum = 0;
    if (!line(l) || l.size() > 60 ||
        std::sscanf(std::string(l).c_str(), "%c %zu %llx", &kind, &size, &sum) != 3 || size > in.size() ||
        in.size() - size < 1 || in[size] != '\n' || Checksum(in.substr(0, size)) != sum) {
      out.torn = true;
      break;
    }
    const std::string_view payload = in.substr(0, size);
    in.remove_prefix(size + 1);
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
      const long id = std::strtol(std::string(payload).c_str(), nullptr, 10);
      if (id >= 1 && id <= list.count) list.Remove(static_cast<int>(id));
    } else if (kind == 'O') {
      SortByNumber(list, static_cast<int>(std::strtol(std::string(payload).c_str(), nullptr, 10)));
    } else {
      out.torn = true;
      break;
    }
    ++out.changes;
  }
  if (!begun) {
    why = "a journal with no list in it";
    return false;
  }
  out.cards = EncodeCards(list);
  return true;
}

bool JournalIsLive(const JournalRead& j) {
  if (j.pid <= 0 || j.host != HostName() || j.boot != BootId()) return false;
  if (::kill(static_cast<pid_t>(j.pid), 0) != 0 && errno != EPERM) return false;
  // A process killed and not yet reaped still answers: it runs no more.
  if (FILE* f = std::fopen(("/proc/" + std::to_string(j.pid) + "/stat").c_str(), "re")) {
    char buf[512] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    const char* paren = std::strrchr(buf, ')');  // the name may hold blanks and parentheses
    if (n > 0 && paren && paren[1] == ' ' && (paren[2] == 'Z' || paren[2] == 'X')) return false;
  }
  return true;
}

std::string JournalStateDir() {
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/staffcards";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/state/staffcards";
  return {};
}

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
  int recovered = 0;
  for (const std::string& path : candidates) {
    JournalRead j;
    std::string why;
    if (!ReadJournal(path, j, why)) {
      said.push_back("staffcards: " + path + ": " + why + ", not a journal to recover; left alone");
      continue;
    }
    if (!canonical.empty() && j.cardfile != canonical) continue;  // another file's, in the state directory
    if (JournalIsLive(j)) continue;  // a running program's
    const EmergencyCopy copy = SaveEmergencyCopy(j.cards, j.cardfile, home);
    if (copy.path.empty()) {
      said.push_back("staffcards: " + path + ": the unsaved list could not be written: " + copy.why());
      continue;
    }
    char when[32] = "an unknown time";
    if (const std::tm* tm = std::localtime(&j.time)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", tm);
    said.push_back("staffcards: recovered " + std::to_string(j.changes) + (j.changes == 1 ? " change of " : " changes of ") + when + " to " + copy.path);
    ::unlink(path.c_str());
    ++recovered;
  }
  return recovered;
}
