// Writing a file on disk so that it is never lost: the new bytes go to a
// temporary file beside it, which is synced and only then put in its place.
// The temporary file has no name while it is written (O_TMPFILE), so a save
// that is killed leaves nothing behind; where the file system cannot do
// that, it is a hidden ".staffcards-XXXXXX" removed on every failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// The system calls a save makes, so that tests can fail any of them.
struct FileOps {
  virtual ~FileOps() = default;
  // An unnamed file in dir, open for writing; -1 where the file system has none.
  virtual int open_tmpfile(const char* dir);
  virtual int mkstemp(char* tmpl);
  virtual ssize_t write(int fd, const void* buf, size_t n);
  virtual int fsync(int fd);
  // Gives the unnamed file open as fd the name `to`; fails if `to` exists.
  virtual int link_fd(int fd, const char* to);
  virtual int close(int fd);
  virtual int rename(const char* from, const char* to);
  virtual int link(const char* from, const char* to);
  virtual int fchmod(int fd, mode_t mode);
};

FileOps& RealFileOps();

enum class SaveError {
  kNone,
  kBadName,      // empty, or names a directory or other non-regular file
  kNotWritable,  // an existing file that is write-protected or the user may not write
  kHardLinked,   // an existing file with other names: replacing it would split them
  kExists,       // a new file was asked for and the name is taken
  kIo,           // the temporary file could not be made, written, synced or put in place
};

// Writes bytes under path: path itself if it is a new name, the file at the
// end of its symbolic links otherwise. The old file stays byte for byte as it
// was unless the whole new content has reached the disk. On kIo, errno says why.
SaveError SaveFileAtomically(const std::string& path, const std::string& bytes, FileOps& ops = RealFileOps());

// The same for a name that must not exist yet: never replaces a file, also
// when another one appears under that name while this one is written.
SaveError SaveNewFile(const std::string& path, const std::string& bytes, FileOps& ops = RealFileOps());

// A name typed in CP866 as the locale spells it for the file system; empty
// when the locale cannot spell it (which opens nothing).
std::string LocalFileName(const char* cp866_name);

// Opens path for reading if it is a regular file; -1 otherwise.
int OpenRegularForRead(const std::string& path);

// Where an unsaved list goes when the program is ended from outside: beside
// the card file last opened or saved as NAME.save (staffcards.save in the
// current directory when there was none), as NAME.save.1, .2 ... when that
// name is taken, and in home under the same name when the directory cannot
// be written. Returns the path written, or empty with the reason in why.
std::string SaveEmergencyCopy(const std::string& bytes, const std::string& cardfile, const char* home,
                              std::string& why, FileOps& ops = RealFileOps());
