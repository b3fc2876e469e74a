// Writing a file on disk so that it is never lost: the new bytes go to a
// temporary file beside it, which is synced and only then put in its place.
// The temporary file has no name while it is written (O_TMPFILE), so a save
// killed then leaves nothing behind. It is named ".staffcards-PID@HOST-N"
// for the two system calls between naming it and renaming it over the
// target (or for the whole save, as ".staffcards-PID@HOST-XXXXXX", where the
// file system has no unnamed files); a later save in that directory removes
// such files of processes of this host that no longer run.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "core/fdio.hpp"
#include "core/result.hpp"

// Which version of a file the program last read or wrote: a save over it
// must find that version still there. A version is its bytes: a change of
// the same size within the same second, or with its time put back, is a
// change; `touch` or `chmod`, which change no byte, are none.
struct FileStamp {
  bool known = false;
  off_t size = 0;
  std::uint64_t hash = 0;  // of the bytes
  bool operator==(const FileStamp& o) const = default;
};

// The stamp of bytes fed in any pieces: the same bytes, the same stamp.
class StampMaker {
 public:
  void Add(std::string_view bytes);
  FileStamp Done();

 private:
  std::string block_;  // hashed a whole block at a time, at fixed offsets
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
  off_t size_ = 0;
};

struct FileOps;
// The stamp of an open file's bytes, read from its start past any cache the
// file system keeps; unknown when they cannot be read.
FileStamp StampOf(int fd, FileOps& ops);
FileStamp StampOf(int fd);
// The stamp the same bytes have in a file.
FileStamp StampOfBytes(std::string_view bytes);

// The file a name stands for, however it is spelt ("./a", "../d/a", an
// absolute path, a symbolic link): the canonical path of its target, or of
// where it would be made. Empty when even its directory cannot be found.
std::string CanonicalTarget(const std::string& name);

// The system calls a save makes, so that tests can fail any of them.
struct FileOps {
  virtual ~FileOps() = default;
  // An unnamed file in dir, open for writing; -1 where the file system has none.
  virtual int open_tmpfile(const char* dir);
  virtual int mkstemp(char* tmpl);
  virtual int openat(int dirfd, const char* name, int flags, mode_t mode);
  virtual ssize_t write(int fd, const void* buf, size_t n);
  virtual int fsync(int fd);
  virtual int fdatasync(int fd);
  // Gives the unnamed file open as fd the name `to`; fails if `to` exists.
  virtual int link_fd(int fd, const char* to);
  virtual int close(int fd);
  virtual int rename(const char* from, const char* to);
  // Swaps the two names' files at once (renameat2's RENAME_EXCHANGE); -1
  // with EINVAL or ENOSYS where the file system cannot.
  virtual int exchange(const char* a, const char* b);
  virtual int link(const char* from, const char* to);
  virtual int fchmod(int fd, mode_t mode);
  virtual int fchown(int fd, uid_t uid, gid_t gid);
  virtual int ftruncate(int fd, off_t length);
  // Whether link_fd can work at all (it needs /proc).
  virtual bool can_link_fd();
  // Whether the file's client may hold pages its server has since changed
  // (a network file system, FUSE); and dropping them.
  virtual bool remote(int fd);
  virtual void drop_cache(int fd);
};

FileOps& RealFileOps();

// All of bytes through ops, as WriteAll in fdio does.
bool WriteAll(FileOps& ops, int fd, std::string_view bytes);
// The directory's entry for a file reaches the disk too.
bool SyncDir(FileOps& ops, const std::string& dir);


// Writes bytes under path: path itself if it is a new name, the file at the
// end of its symbolic links otherwise. The old file stays byte for byte as it
// was unless the whole new content has reached the disk.
// With `unchanged`, the file must still be that version when it is replaced
// (Fault::kChanged otherwise, nothing replaced); among programs on this machine
// that check and the replacing are one step, under a lock on the old file.
// `written` gets the stamp of the file as saved, on Fault::kNotSynced too.
Result SaveFileAtomically(const std::string& path, const std::string& bytes, FileOps& ops = RealFileOps(),
                             const FileStamp* unchanged = nullptr, FileStamp* written = nullptr);

// The same for a name that must not exist yet: never replaces a file, also
// when another one appears under that name while this one is written, and
// never follows a symbolic link (a name taken by any entry is Fault::kExists). The
// file is written owner-only; then, with `like`, it gets that file's
// permission bits, owner and group (without the group's rights where the
// group cannot be kept), else it stays owner-only.
Result SaveNewFile(const std::string& path, const std::string& bytes, FileOps& ops = RealFileOps(),
                      const struct stat* like = nullptr);
