// Replacing a file on disk so that it is never lost: the new bytes go to a
// fresh temporary file beside it, which is synced and renamed over the name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// The system calls a save makes, so that tests can fail any of them.
struct FileOps {
  virtual ~FileOps() = default;
  virtual int mkstemp(char* tmpl);
  virtual ssize_t write(int fd, const void* buf, size_t n);
  virtual int fsync(int fd);
  virtual int close(int fd);
  virtual int rename(const char* from, const char* to);
  virtual int fchmod(int fd, mode_t mode);
};

FileOps& RealFileOps();

enum class SaveError {
  kNone,
  kBadName,      // empty, or names a directory or other non-regular file
  kNotWritable,  // an existing file the user may not write
  kHardLinked,   // an existing file with other names: replacing it would split them
  kIo,           // the temporary file could not be made, written, synced or renamed
};

// Writes bytes under path: path itself if it is a new name, the file at the
// end of its symbolic links otherwise. The old file stays byte for byte as it
// was unless the whole new content has reached the disk.
SaveError SaveFileAtomically(const std::string& path, const std::string& bytes, FileOps& ops = RealFileOps());

// Opens path for reading if it is a regular file; -1 otherwise.
int OpenRegularForRead(const std::string& path);
