#include "core/safefile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

int FileOps::mkstemp(char* tmpl) { return ::mkostemp(tmpl, O_CLOEXEC); }
ssize_t FileOps::write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
int FileOps::fsync(int fd) { return ::fsync(fd); }
int FileOps::close(int fd) { return ::close(fd); }
int FileOps::rename(const char* from, const char* to) { return ::rename(from, to); }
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
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void SyncDir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the rename is done; a failure here cannot be undone
  ::close(fd);
}

}  // namespace

SaveError SaveFileAtomically(const std::string& name, const std::string& bytes, FileOps& ops) {
  if (name.empty()) return SaveError::kBadName;
  std::string path = name;
  if (!ResolveLinks(path)) return SaveError::kBadName;

  mode_t mode;
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists) {
    if (!S_ISREG(st.st_mode)) return SaveError::kBadName;
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return SaveError::kNotWritable;
    if (st.st_nlink > 1) return SaveError::kHardLinked;
    mode = st.st_mode & 07777;
  } else {
    if (errno != ENOENT) return SaveError::kBadName;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  const std::string dir = DirOf(path);
  // A leading dot and the suffix keep a leftover from a killed run out of the
  // way of every card file name.
  std::string tmpl = dir + "/.staffcards-XXXXXX";
  const int fd = ops.mkstemp(tmpl.data());
  if (fd < 0) return SaveError::kIo;

  bool ok = ops.fchmod(fd, mode) == 0;
  if (ok && exists) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Only root may give a file away; the owner keeps the permission bits.
    }
  }
  ok = ok && WriteAll(ops, fd, bytes);
  ok = ok && ops.fsync(fd) == 0;
  ok = ops.close(fd) == 0 && ok;
  ok = ok && ops.rename(tmpl.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(tmpl.c_str());
    return SaveError::kIo;
  }
  SyncDir(dir);
  return SaveError::kNone;
}

int OpenRegularForRead(const std::string& path) {
  if (path.empty()) return -1;
  // Non-blocking, so that a FIFO cannot hang the program before it is refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}
