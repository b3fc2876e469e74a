// Reads and writes on descriptors, each retried where a signal broke in,
// and the parts of a path. A failure always leaves errno saying why.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

// A descriptor closed on every way out, errno kept.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    const int saved = errno;
    if (fd_ >= 0) ::close(fd_);
    errno = saved;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// One read: the bytes read, 0 at the end, -1 with errno.
ssize_t ReadSome(int fd, void* buf, std::size_t size);
// One read at an offset, the same way.
ssize_t ReadSomeAt(int fd, void* buf, std::size_t size, off_t at);
// Appends everything up to the end; false with errno.
bool ReadAll(int fd, std::string& out);

// All of bytes through write(data, size), which returns what a write(2)
// would; a write that takes nothing means a full disk (ENOSPC).
template <class Write>
bool WriteAllWith(Write write, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}
bool WriteAll(int fd, std::string_view bytes);
// One write(2) to fd that, where fd takes nothing now (a terminal whose
// buffer is full, set not to block), waits for it a tenth of a second at a
// time. Only write and poll: a signal handler may call it.
ssize_t WriteWaiting(int fd, const void* buf, std::size_t n);

std::string DirOf(const std::string& path);   // "." for a bare name, "/" for one at the root
std::string BaseOf(const std::string& path);  // the name after the last slash
// A name from outside (a path, TERM) as a message shows it: its control
// bytes masked as '?', so that nothing in it can drive the terminal.
std::string Masked(std::string_view name);
// Where temporary files go: $TMPDIR, else /tmp.
std::string TemporaryDir();
