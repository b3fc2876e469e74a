#include "core/safesave.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/host.hpp"

int FileOps::open_tmpfile(const char* dir) { return ::open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); }
int FileOps::mkstemp(char* tmpl) { return ::mkostemp(tmpl, O_CLOEXEC); }
int FileOps::openat(int dirfd, const char* name, int flags, mode_t mode) { return ::openat(dirfd, name, flags, mode); }
ssize_t FileOps::write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
int FileOps::fsync(int fd) { return ::fsync(fd); }
int FileOps::fdatasync(int fd) { return ::fdatasync(fd); }
int FileOps::link_fd(int fd, const char* to) {
  // The only way to name an O_TMPFILE file without privileges.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW);
}
int FileOps::close(int fd) { return ::close(fd); }
int FileOps::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int FileOps::rename(const char* from, const char* to) { return ::rename(from, to); }
int FileOps::exchange(const char* a, const char* b) { return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE); }
int FileOps::link(const char* from, const char* to) { return ::link(from, to); }
int FileOps::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FileOps::fchown(int fd, uid_t uid, gid_t gid) { return ::fchown(fd, uid, gid); }
bool FileOps::can_link_fd() { return ::access("/proc/self/fd", X_OK) == 0; }

FileOps& RealFileOps() {
  static FileOps ops;
  return ops;
}

namespace {

// Bytes are hashed in blocks at fixed offsets, so that a file read in any
// way and the same bytes in memory give one hash.
constexpr std::size_t kHashBlock = 1 << 16;

std::uint64_t Mix(std::uint64_t h, std::string_view block) {
  return (h ^ std::hash<std::string_view>{}(block)) * 0x100000001B3ull;
}

}  // namespace

void StampMaker::Add(std::string_view bytes) {
  size_ += static_cast<off_t>(bytes.size());
  if (block_.empty()) {  // whole blocks straight from the caller's bytes
    while (bytes.size() >= kHashBlock) {
      hash_ = Mix(hash_, bytes.substr(0, kHashBlock));
      bytes.remove_prefix(kHashBlock);
    }
  }
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), kHashBlock - block_.size());
    block_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (block_.size() == kHashBlock) {
      hash_ = Mix(hash_, block_);
      block_.clear();
    }
  }
}

FileStamp StampMaker::Done() {
  if (!block_.empty()) hash_ = Mix(hash_, block_);
  block_.clear();
  return {true, size_, hash_};
}

FileStamp StampOfBytes(std::string_view bytes) {
  StampMaker m;
  m.Add(bytes);
  return m.Done();
}

namespace {

// File systems whose client may hold pages that the server has since
// changed: network ones, and FUSE (sshfs among them), by statfs's f_type.
constexpr unsigned long kRemoteFs[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x65735546,  // FUSE
    0x00C36400,  // Ceph
    0x5346414F,  // AFS
    0x73757245,  // Coda
    0x01021997,  // 9P
    0x0BD00BD0,  // Lustre
    0x01161970,  // GFS2
    0x7461636F,  // OCFS2
};

bool RemoteFs(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return true;  // not known: as if it might
  const auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
  return std::find(std::begin(kRemoteFs), std::end(kRemoteFs), type) != std::end(kRemoteFs);
}

}  // namespace

bool FileOps::remote(int fd) { return RemoteFs(fd); }
void FileOps::drop_cache(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); }

FileStamp StampOf(int fd) { return StampOf(fd, RealFileOps()); }

FileStamp StampOf(int fd, FileOps& ops) {
  // A network file system's client may hold a copy of the file: dropped
  // first, and the bytes read past the client's cache (O_DIRECT) where the
  // file system takes that, so that they come from the server. A local file
  // system's page cache is the file itself, and is read as it is.
  int from = fd;
  struct Aligned {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Aligned> buf;
  if (ops.remote(fd)) {
    ops.drop_cache(fd);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    buf.reset(static_cast<char*>(std::aligned_alloc(4096, kHashBlock)));
    if (buf) from = ::open(self.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (from < 0) from = fd;
  }
  std::string block;
  char* at_block = buf ? buf.get() : (block.resize(kHashBlock), block.data());
  StampMaker m;
  off_t at = 0;
  for (;;) {
    const ssize_t n = ReadSomeAt(from, at_block, kHashBlock, at);
    if (n < 0 && from != fd) {  // the file system refused the direct read after all: the cached one
      ::close(from);
      from = fd;
      m = StampMaker{};
      at = 0;
      continue;
    }
    if (n < 0) return FileStamp{};
    if (n == 0) break;
    m.Add(std::string_view(at_block, static_cast<std::size_t>(n)));
    at += n;
  }
  if (from != fd) ::close(from);
  FileStamp stamp = m.Done();
  // A client that caches the old length reads no further, yet may know the
  // new one: a file longer or shorter than what was read has changed.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size != at) stamp.size = st.st_size;
  return stamp;
}

std::string CanonicalTarget(const std::string& name) {
  if (name.empty()) return {};
  if (char* whole = ::realpath(name.c_str(), nullptr)) {
    std::string out = whole;
    std::free(whole);
    return out;
  }
  // Not there (yet): its directory resolved, and the name in it.
  const std::string base = BaseOf(name);
  char* where = ::realpath(DirOf(name).c_str(), nullptr);
  if (!where) return {};
  std::string out = where;
  std::free(where);
  return (out == "/" ? "" : out) + "/" + base;
}

namespace {

constexpr int kMaxLinkHops = 40;     // as the kernel allows
constexpr int kTempNameTries = 100;  // names of this process taken already: something else is wrong
constexpr const char* kTempPrefix = ".staffcards-";

// Follows symbolic links to the name that is really written. A link to a
// name that does not exist yet leads to that name.
bool ResolveLinks(std::string& path) {
  for (int hops = 0; hops < kMaxLinkHops; ++hops) {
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

// This host's name as temporary names carry it: a directory may be shared
// with other machines, whose processes this one cannot see.
std::string HostTag() {
  const std::string host = HostName();
  if (host.empty()) return "localhost";
  std::string tag;
  for (const char c : host) {
    if (tag.size() == 64) break;
    tag += (c == '/' || c == '@') ? '_' : c;
  }
  return tag;
}

// ".staffcards-PID@HOST-": what this process's temporary names begin with.
std::string TempStem() { return kTempPrefix + std::to_string(::getpid()) + "@" + HostTag() + "-"; }

// Temporary files that saves of this host left behind when they were
// killed: the process that made one no longer runs. Only this naming, only
// regular files of this user.
void RemoveStale(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const std::string host = HostTag();
  const std::size_t prefix = std::strlen(kTempPrefix);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix, kTempPrefix) != 0) continue;
    const std::size_t at = name.find('@', prefix), dash = name.rfind('-');
    if (at == std::string::npos || dash == std::string::npos || dash <= at || at == prefix) continue;
    const std::string pid_text = name.substr(prefix, at - prefix);
    if (pid_text.size() > 9 || pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    if (name.substr(at + 1, dash - at - 1) != host) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(pid_text.c_str()));
    if (pid == ::getpid() || ProcessLiveness(pid, 0) != Liveness::kStale) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

enum class Put { kReplace, kCreate };

// What the saved file must have of the one it stands for.
struct Target {
  std::string path;
  mode_t mode = 0600;
  bool keep_owner = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

Result CheckTarget(const std::string& name, Put put, Target& t) {
  if (name.empty()) return Fault::kBadName;
  t.path = name;
  struct stat st;
  if (put == Put::kCreate) {
    // Any entry takes the name, a symbolic link dangling or not.
    if (::lstat(t.path.c_str(), &st) == 0) return Fault::kExists;
    return errno == ENOENT ? Fault::kNone : Fault::kNotReplaced;
  }
  if (!ResolveLinks(t.path)) return Fault::kBadName;
  if (::stat(t.path.c_str(), &st) != 0) {
    if (errno != ENOENT) return Fault::kBadName;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    t.mode = 0666 & ~mask;
    return Fault::kNone;
  }
  if (!S_ISREG(st.st_mode)) return Fault::kBadName;
  // A file without any write bit is write-protected for everybody, root
  // included, as rm and editors treat it.
  if ((st.st_mode & 0222) == 0) return Fault::kNotWritable;
  if (::faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0) return Fault::kNotWritable;
  if (st.st_nlink > 1) return Fault::kHardLinked;
  t.mode = st.st_mode & 07777;
  t.keep_owner = true;
  t.uid = st.st_uid;
  t.gid = st.st_gid;
  return Fault::kNone;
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

  // Owner-only either way, until it is given its mode.
  bool Open(bool unnamed) {
    if (unnamed) {
      fd_ = ops_.open_tmpfile(dir_.c_str());
      if (fd_ >= 0) return true;
    }
    std::string tmpl = dir_ + "/" + TempStem() + "XXXXXX";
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
    const std::string stem = dir_ + "/" + TempStem();
    for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
      if (Link(stem + std::to_string(attempt))) return true;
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

// The owner and group of the file replaced. Only root may give a file away,
// so another user's file becomes the saver's; its group stays, as a member
// of that group may keep it. False when the group could not be kept.
bool KeepOwner(FileOps& ops, int fd, const Target& t) {
  if (ops.fchown(fd, t.uid, t.gid) == 0 || ops.fchown(fd, static_cast<uid_t>(-1), t.gid) == 0) return true;
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_gid == t.gid;
}

// Renames the finished file over the target. With `unchanged`, first makes
// sure, under a lock that other saves of this program wait for, that the
// target is still that version: the lock is on the file the name leads to,
// so a save that comes second finds the name leading elsewhere.
Result PutInPlace(FileOps& ops, const std::string& from, const Target& t, const FileStamp* unchanged) {
  std::optional<Fd> held;  // closed after the rename, which ends the lock
  if (unchanged) {
    const Fd& fd = held.emplace(::open(t.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return errno == ENOENT ? Fault::kChanged : Fault::kNotReplaced;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    while (::fcntl(fd.get(), F_OFD_SETLKW, &lock) != 0 && errno == EINTR) {
    }
    // Where the file system has no locks the check alone still stands: the
    // locked file must still be the one the name leads to, with the bytes
    // last read or written.
    struct stat locked, named;
    if (::fstat(fd.get(), &locked) != 0 || ::stat(t.path.c_str(), &named) != 0 || locked.st_dev != named.st_dev ||
        locked.st_ino != named.st_ino || !(StampOf(fd.get(), ops) == *unchanged))
      return Fault::kChanged;
    // A program that takes no lock may still rename another file over the
    // name after that check. The two files swap names at once instead, and
    // what came out must be the file checked; if not, they swap back.
    if (ops.exchange(from.c_str(), t.path.c_str()) == 0) {
      struct stat out;
      if (::stat(from.c_str(), &out) == 0 && out.st_dev == locked.st_dev && out.st_ino == locked.st_ino) {
        ::unlink(from.c_str());  // the old version, under the temporary name now
        return Fault::kNone;
      }
      ops.exchange(from.c_str(), t.path.c_str());
      return Fault::kChanged;
    }  // where names cannot be swapped, a rename right after the check
  }
  return ops.rename(from.c_str(), t.path.c_str()) == 0 ? Fault::kNone : Fault::kNotReplaced;
}

// Writes the temporary file, owner-only, gives it the target's owner and
// mode, syncs it and puts it in place: over the target, or under a new name
// that linking never takes from another file.
Result WriteAndPut(const Target& t, const std::string& bytes, Put put, FileOps& ops, const FileStamp* unchanged,
                      FileStamp* written) {
  const std::string dir = DirOf(t.path);
  Temp tmp(ops, dir);
  // Without /proc an unnamed file could not be named: decided before writing.
  if (!tmp.Open(ops.can_link_fd())) return Fault::kNotReplaced;
  mode_t mode = t.mode;
  if (!WriteAll(ops, tmp.fd(), bytes)) return Fault::kNotReplaced;
  if (t.keep_owner && !KeepOwner(ops, tmp.fd(), t)) {
    if (put == Put::kReplace) return Fault::kGroupNotKept;
    mode &= ~static_cast<mode_t>(070);  // a copy in another group: none of the group's rights
  }
  if (ops.fchmod(tmp.fd(), mode) != 0 || ops.fsync(tmp.fd()) != 0) return Fault::kNotReplaced;
  if (written) *written = StampOfBytes(bytes);
  if (put == Put::kCreate) {
    if (tmp.unnamed()) {
      if (!tmp.Link(t.path)) return errno == EEXIST ? Fault::kExists : Fault::kNotReplaced;
      tmp.Keep();
    } else if (ops.link(tmp.name().c_str(), t.path.c_str()) != 0) {
      return errno == EEXIST ? Fault::kExists : Fault::kNotReplaced;
    }  // the temporary name goes with tmp
    if (!tmp.Close()) {
      const Result failed = Fault::kNotReplaced;
      ::unlink(t.path.c_str());
      return failed;
    }
  } else {
    if (tmp.unnamed() && !tmp.LinkSomewhere()) return Fault::kNotReplaced;
    if (!tmp.Close()) return Fault::kNotReplaced;
    if (const Result e = PutInPlace(ops, tmp.name(), t, unchanged); e != Fault::kNone) return e;
    tmp.Keep();
  }
  return SyncDir(ops, dir) ? Fault::kNone : Fault::kNotSynced;
}

Result Save(const std::string& name, const std::string& bytes, Put put, Target t, FileOps& ops,
               const FileStamp* unchanged = nullptr, FileStamp* written = nullptr) {
  if (const Result e = CheckTarget(name, put, t); e != Fault::kNone) return e;
  RemoveStale(DirOf(t.path));
  return WriteAndPut(t, bytes, put, ops, unchanged, written);
}

}  // namespace

bool WriteAll(FileOps& ops, int fd, std::string_view bytes) {
  return WriteAllWith([&](const char* p, std::size_t n) { return ops.write(fd, p, n); }, bytes);
}

bool SyncDir(FileOps& ops, const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ops.fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

Result SaveFileAtomically(const std::string& name, const std::string& bytes, FileOps& ops,
                             const FileStamp* unchanged, FileStamp* written) {
  return Save(name, bytes, Put::kReplace, Target{}, ops, unchanged, written);
}

Result SaveNewFile(const std::string& name, const std::string& bytes, FileOps& ops, const struct stat* like) {
  Target t;
  if (like) {
    t.mode = like->st_mode & 0777;
    t.keep_owner = true;
    t.uid = like->st_uid;
    t.gid = like->st_gid;
  }
  return Save(name, bytes, Put::kCreate, t, ops);
}
