// The card file in use: the file the list was last opened from or saved
// to, which version of it that was, whether the list has changed since, and
// the journal that keeps those changes. The commands on the screen and the
// command line both open and save through it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "core/cardformat.hpp"
#include "core/change.hpp"
#include "core/cardlist.hpp"
#include "core/journal.hpp"
#include "core/result.hpp"
#include "core/safesave.hpp"

// Which file a name stands for, however it is spelt and whichever mount it
// is reached through (a bind mount shows the same directory under another
// path): the same canonical path, the same name in the same directory, or
// the same file.
struct FileIdentity {
  struct Node {
    dev_t dev = 0;
    ino_t ino = 0;
    bool known() const { return ino != 0; }
    bool operator==(const Node&) const = default;
  };
  std::string path;  // canonical; empty when not even the directory is found
  Node dir;          // the directory that holds it
  std::string base;  // its name there
  Node file;         // the file itself, where there is one
  static FileIdentity Of(const std::string& name);
  bool Same(const FileIdentity& o) const;
};

class CardFile {
 public:
  explicit CardFile(FileOps& ops = RealFileOps()) : ops_(ops), journal_(ops) {}

  // Where journals of lists without a card file go, and the home of the
  // emergency copies; without a state directory only lists with a card
  // file are journalled.
  void SetPlaces(std::string state_dir, std::string home);
  // How well the unsaved changes would survive a crash.
  enum class Kept {
    kNothingUnsaved,
    kAll,       // the journal holds every change
    kEarlier,   // a journal holds the changes up to one that could not be written
    kNone,      // no journal could be written anywhere
  };
  // Told the card file and how much a crash would keep, whenever that changes.
  std::function<void(Kept, const std::string& cardfile)> journal_changed;

  // What a program that died with changes of this file left in a journal
  // is written out first, as emergency copies; lines for the user go to notes.
  void Recover(const std::string& path, std::vector<Recovery>& done);

  struct Opened {
    Result result;    // Fault::kNotOpened, or Fault::kReadFailed part way through
    LoadResult load;  // what the read found
  };
  // Reads path into a list of its own, and only when that worked puts it in
  // place of `list`: path is then the file in use, and the list unchanged.
  Opened Open(const std::string& path, CardList& list);

  // Writes the list under path; another file than the one in use is taken
  // as it is. Over the file in use, however its name is spelt now, only the
  // version last read or written is replaced: where another program has
  // saved it since, this list's changes since then are replayed onto what
  // that program saved, and the result is saved and becomes the list
  // (`merged` says so). Where that file is damaged, or the changes do not
  // fit, nothing is replaced (Fault::kChanged). Once the bytes are in place
  // (synced or not) path is the file in use, and the list unchanged.
  Result Save(const std::string& path, CardList& list, bool* merged = nullptr);

  // After a command changed the list: the change is kept for a merge and
  // put into the journal, which begins with the list as it now stands where
  // there is none, or where the record cannot be written (in the next place
  // then). Synced before it returns. Returns how much a crash would now keep.
  Kept Changed(const CardList& list, const Change& change);
  // Several changes at once (a script's), journalled with one sync where
  // the journal begins with them.
  Kept Changed(const CardList& list, const std::vector<Change>& changes);
  Kept kept() const;
  // Why the journal could not be written, once it could not.
  std::string JournalFault() const;
  // The list was saved, or given up on purpose: the journal goes.
  void Unchanged();
  // The program ends with the list unsaved (Esc, "Выход"): the list is kept
  // among the discarded ones of its card file, and the journal goes. What
  // was kept, and how many changes; nothing when none were unsaved or no
  // state directory takes it.
  struct Discarded {
    std::string path;
    long changes = 0;
  };
  Discarded Discard(const CardList& list);

  // For a program ended from outside: writes the list, if it changed since
  // it was last new, opened or saved, to an emergency copy beside the card
  // file. Returns what to tell the user, or empty when nothing was unsaved.
  std::string KeepInEmergencyCopy(const CardList& list);

  const std::string& path() const { return path_; }
  bool modified() const { return modified_; }
  static constexpr int kMergeTries = 20;

 private:
  // path is the file in use; `saved`: the list is as on disk.
  void InUse(const std::string& path, const FileStamp& stamp, bool saved);
  void Tell(Kept before);

  FileOps& ops_;
  std::string path_;    // as the file system names it
  FileIdentity target_;  // the file that name stood for, however spelt or reached
  FileStamp stamp_;     // which version of it that was: a save over it must find that one
  bool modified_ = false;
  std::vector<Change> changes_;  // since the list was new, read or saved: what a merge replays
  Journal journal_;
  std::string state_dir_, home_;
};
