// How an operation on a file ended: a kind, and the errno of the call that
// failed, taken where it failed (before any cleanup could change it). The
// kinds are turned into words in one table each: Explain here for the
// command line, the message table of the interface for the screen.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

enum class Fault : std::uint8_t {
  kNone,
  kNotOpened,     // could not be opened to read: errno says why (no such file, a directory, no right)
  kBadName,       // empty, or names a directory or other non-regular file
  kNotWritable,   // an existing file that is write-protected or the user may not write
  kHardLinked,    // an existing file with other names: replacing it would split them
  kExists,        // a new file was asked for and the name is taken
  kNotReplaced,   // the new file could not be made, written, synced or put in place: the old one stands
  kChanged,       // the file is no longer the version last read or written: another program changed it
  kGroupNotKept,  // the new file could not be given the old one's group; nothing replaced
  kNotSynced,     // the new file is in place, but its directory could not be synced: a power cut may undo it
  kReadFailed,    // a read error part way through
  // What a file read as a journal may turn out to be:
  kNotRegular,    // no regular file (a directory, a device)
  kLink,          // a symbolic link, where a file of its own was wanted
  kNotOwn,        // another user's
  kNotJournal,    // no journal of this program
  kNoList,        // a journal cut off before its list was whole
};

struct Result {
  Fault kind = Fault::kNone;
  int error = 0;  // errno of the failing call; 0 where none failed

  Result() = default;
  // A failure takes errno as it stands: returned right after the call that failed.
  Result(Fault k) : kind(k), error(k == Fault::kNone ? 0 : errno) {}  // NOLINT: implicit on purpose
  Result(Fault k, int err) : kind(k), error(err) {}

  bool ok() const { return kind == Fault::kNone; }
  // The new bytes are in the file, synced or not.
  bool written() const { return kind == Fault::kNone || kind == Fault::kNotSynced; }
  bool operator==(Fault k) const { return kind == k; }
};

// What the command line says after the file's name: "not saved: the file
// has other names (hard links); it was not replaced", with the system's
// reason where a call failed.
std::string Explain(const Result& r);

// The system's words for an errno ("Permission denied"), EIO's where none
// was set: the one place an error number becomes text.
std::string ErrorWords(int error);
