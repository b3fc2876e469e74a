/*
 * Wraps the POSIX reads and writes so that callers need not handle short or interrupted transfers
 * themselves, and adds small helpers for paths and names.
 */
#include "core/fdio.hpp"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>

ssize_t ReadSome(int fd, void* buf, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buf, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// pread leaves the descriptor's own offset where it was.
ssize_t ReadSomeAt(int fd, void* buf, std::size_t size, off_t at) {
  for (;;) {
    const ssize_t n = ::pread(fd, buf, size, at);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool ReadAll(int fd, std::string& out) {
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ReadSome(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) return false;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

ssize_t WriteWaiting(int fd, const void* buf, std::size_t n) {
  for (;;) {
    const ssize_t w = ::write(fd, buf, n);
    // A non-blocking descriptor is full: wait up to 100 ms for room, then let the next write
    // decide. Other errors, EINTR among them, go back to the caller.
    if (w >= 0 || errno != EAGAIN) return w;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 100);
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  return WriteAllWith([fd](const char* p, std::size_t n) { return ::write(fd, p, n); }, bytes);
}

std::string DirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  // "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Masked(std::string_view name) {
  std::string out(name);
  // The cast keeps bytes from 0x80 up, negative where char is signed, from being masked as control
  // characters.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

std::string TemporaryDir() {
  const char* tmpdir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return tmpdir && *tmpdir ? tmpdir : "/tmp";
}
