#include "core/safefile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "core/cp866.hpp"

int FileOps::open_tmpfile(const char* dir) { return ::open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); }
int FileOps::mkstemp(char* tmpl) { return ::mkostemp(tmpl, O_CLOEXEC); }
ssize_t FileOps::write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
int FileOps::fsync(int fd) { return ::fsync(fd); }
int FileOps::link_fd(int fd, const char* to) {
  // The only way to name an O_TMPFILE file without privileges.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW);
}
int FileOps::close(int fd) { return ::close(fd); }
int FileOps::rename(const char* from, const char* to) { return ::rename(from, to); }
int FileOps::link(const char* from, const char* to) { return ::link(from, to); }
int FileOps::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

FileOps& RealFileOps() {
  static FileOps ops;
  return ops;
}

namespace {

std::string DirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links to the name that is really written. A link to a
// name that does not exist yet leads to that name.
bool ResolveLinks(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1);
    if (n < 0) return false;
    std::string next(target.data(), static_cast<std::size_t>(n));
    path = (next.front() == '/' || path.find('/') == std::string::npos) ? next : DirOf(path) + "/" + next;
  }
  return false;  // a loop of links
}

bool WriteAll(FileOps& ops, int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ops.write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void SyncDir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the file is in place; a failure here cannot be undone
  ::close(fd);
}

// A name for the finished temporary file, tried until one is free.
std::string TempName(const std::string& dir, int attempt) {
  return dir + "/.staffcards-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

enum class Put { kReplace, kCreate };

struct Target {
  std::string path;
  mode_t mode = 0666;
  bool exists = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

SaveError Check(const std::string& name, Put put, Target& t) {
  if (name.empty()) return SaveError::kBadName;
  t.path = name;
  if (!ResolveLinks(t.path)) return SaveError::kBadName;
  struct stat st;
  t.exists = ::stat(t.path.c_str(), &st) == 0;
  if (!t.exists) {
    if (errno != ENOENT) return SaveError::kBadName;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    t.mode = 0666 & ~mask;
    return SaveError::kNone;
  }
  if (put == Put::kCreate) return SaveError::kExists;
  if (!S_ISREG(st.st_mode)) return SaveError::kBadName;
  // A file without any write bit is write-protected for everybody, root
  // included, as rm and editors treat it.
  if ((st.st_mode & 0222) == 0) return SaveError::kNotWritable;
  if (::faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0) return SaveError::kNotWritable;
  if (st.st_nlink > 1) return SaveError::kHardLinked;
  t.mode = st.st_mode & 07777;
  t.uid = st.st_uid;
  t.gid = st.st_gid;
  return SaveError::kNone;
}

// The temporary file, named or not, removed unless it was put in place.
class Temp {
 public:
  Temp(FileOps& ops, const std::string& dir) : ops_(ops), dir_(dir) {}
  ~Temp() {
    const int saved = errno;
    if (fd_ >= 0) ops_.close(fd_);
    if (!name_.empty()) ::unlink(name_.c_str());
    errno = saved;
  }
  Temp(const Temp&) = delete;
  Temp& operator=(const Temp&) = delete;

  bool Open(bool unnamed) {
    if (unnamed) {
      fd_ = ops_.open_tmpfile(dir_.c_str());
      if (fd_ >= 0) return true;
    }
    // A leading dot and the suffix keep it out of the way of card file names.
    std::string tmpl = dir_ + "/.staffcards-XXXXXX";
    fd_ = ops_.mkstemp(tmpl.data());
    if (fd_ < 0) return false;
    name_ = tmpl;
    return true;
  }
  bool unnamed() const { return name_.empty(); }
  int fd() const { return fd_; }

  // Gives an unnamed file the name `to`.
  bool Link(const std::string& to) {
    if (ops_.link_fd(fd_, to.c_str()) != 0) return false;
    name_ = to;
    return true;
  }
  // Gives an unnamed file a free temporary name.
  bool LinkSomewhere() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (Link(TempName(dir_, attempt))) return true;
      if (errno != EEXIST) return false;
    }
    return false;
  }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ops_.close(fd) == 0;
  }
  const std::string& name() const { return name_; }
  void Keep() { name_.clear(); }  // it is in place now

 private:
  FileOps& ops_;
  std::string dir_;
  int fd_ = -1;
  std::string name_;
};

// One attempt, with or without an unnamed temporary file. *no_proc is set
// when an unnamed file could not be given a name (no /proc): the caller then
// tries again with a named one.
SaveError Write(const Target& t, const std::string& bytes, Put put, bool unnamed, FileOps& ops, bool* no_proc) {
  const std::string dir = DirOf(t.path);
  Temp tmp(ops, dir);
  if (!tmp.Open(unnamed)) return SaveError::kIo;
  if (ops.fchmod(tmp.fd(), t.mode) != 0) return SaveError::kIo;
  if (t.exists && ::fchown(tmp.fd(), t.uid, t.gid) != 0) {
    // Only root may give a file away; the owner keeps the permission bits.
  }
  if (!WriteAll(ops, tmp.fd(), bytes) || ops.fsync(tmp.fd()) != 0) return SaveError::kIo;
  if (tmp.unnamed()) {
    // A new file gets its own name at once: linking fails rather than replace.
    const bool linked = put == Put::kCreate ? tmp.Link(t.path) : tmp.LinkSomewhere();
    if (!linked) {
      if (put == Put::kCreate && errno == EEXIST) return SaveError::kExists;
      if (errno == ENOENT) *no_proc = true;
      return SaveError::kIo;
    }
    if (put == Put::kCreate) {
      tmp.Keep();
      if (!tmp.Close()) return ::unlink(t.path.c_str()), SaveError::kIo;
      SyncDir(dir);
      return SaveError::kNone;
    }
  }
  if (!tmp.Close()) return SaveError::kIo;
  if (put == Put::kReplace) {
    if (ops.rename(tmp.name().c_str(), t.path.c_str()) != 0) return SaveError::kIo;
    tmp.Keep();
  } else if (ops.link(tmp.name().c_str(), t.path.c_str()) != 0) {
    return errno == EEXIST ? SaveError::kExists : SaveError::kIo;
  }  // a new file keeps its own name; the temporary one goes with tmp
  SyncDir(dir);
  return SaveError::kNone;
}

SaveError Save(const std::string& name, const std::string& bytes, Put put, FileOps& ops) {
  Target t;
  if (const SaveError e = Check(name, put, t); e != SaveError::kNone) return e;
  bool no_proc = false;
  const SaveError e = Write(t, bytes, put, true, ops, &no_proc);
  if (e == SaveError::kIo && no_proc) return Write(t, bytes, put, false, ops, &no_proc);
  return e;
}

}  // namespace

SaveError SaveFileAtomically(const std::string& name, const std::string& bytes, FileOps& ops) {
  return Save(name, bytes, Put::kReplace, ops);
}

SaveError SaveNewFile(const std::string& name, const std::string& bytes, FileOps& ops) {
  return Save(name, bytes, Put::kCreate, ops);
}

std::string LocalFileName(const char* name) {
  std::string out;
  std::mbstate_t st{};
  char buf[MB_LEN_MAX];
  for (const char* p = name; *p; ++p) {
    const auto b = static_cast<std::uint8_t>(*p);
    if (b < 0x80) {
      out += *p;
      continue;
    }
    const std::size_t n = std::wcrtomb(buf, static_cast<wchar_t>(cp866::ToUnicode(b)), &st);
    if (n == static_cast<std::size_t>(-1)) return {};
    out.append(buf, n);
  }
  return out;
}

int OpenRegularForRead(const std::string& path) {
  if (path.empty()) return -1;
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

std::string SaveEmergencyCopy(const std::string& bytes, const std::string& cardfile, const char* home,
                              std::string& why, FileOps& ops) {
  const std::string base = cardfile.empty() ? "staffcards" : cardfile;
  std::vector<std::string> places = {base + ".save"};
  if (home && *home) places.push_back(std::string(home) + "/" + BaseOf(places[0]));
  int err = 0;
  for (const std::string& place : places) {
    for (int n = 0; n < 1000; ++n) {
      const std::string path = n == 0 ? place : place + "." + std::to_string(n);
      const SaveError e = SaveNewFile(path, bytes, ops);
      if (e == SaveError::kNone) return path;
      if (e != SaveError::kIo) continue;  // the name is taken, by a file or anything else
      err = errno;
      break;  // this directory will not take it: try the next place
    }
  }
  why = std::strerror(err ? err : EEXIST);
  return {};
}
