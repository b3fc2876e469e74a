// The journal of unsaved changes: from the first change after New, Open or
// Save, the list as it then stands and each later command that changes it,
// synced to disk before the screen shows the change. Whatever ends the
// program (a crash, kill -9, a power cut), the list it had can be rebuilt
// from the journal and written as an emergency copy. A clean end, a save,
// New and Open remove it.
//
// The file: a header of text lines (the card file, the pid, the host, the
// boot and the time), then records, each a line "KIND LENGTH CHECKSUM" and
// LENGTH bytes: S the list as a card file, A an added card (its four
// lines), D the deleted record's number, O the field a sort ordered by. A
// record cut short by a crash, or whose checksum fails, ends the journal.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/cardlist.hpp"
#include "core/change.hpp"
#include "core/host.hpp"
#include "core/result.hpp"
#include "core/safesave.hpp"

// The sort fields a journal records: 1 name, 2 position, 3 date, 4 address.
void SortByNumber(CardList& list, int field);

class Journal {
 public:
  explicit Journal(FileOps& ops = RealFileOps()) : ops_(ops) {}
  ~Journal();  // closes, and leaves the file for a later recovery
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // The places a journal may go, in the order they are tried.
  enum Place { kBesideCardFile, kStateDir, kPlaces };

  // Begins the journal of `cardfile` (empty for a list never saved) with
  // the list as its first record, in the first place from `from` on that
  // takes it: beside the card file as .NAME.staffcards-journal, or in
  // state_dir, which must be the user's alone (not a link, not another's,
  // not writable by others). False (and no journal) where none does. A journal left by a
  // failed write goes once this one holds the list.
  bool Begin(const std::string& cardfile, const CardList& list, const std::string& state_dir,
             Place from = kBesideCardFile);
  // Each records one change, synced; false when it could not be written.
  // What the journal held before stays: it is cut back to its last whole
  // record and left for a recovery (left()), and the journal is no longer
  // active.
  bool Added(const persone& p);
  bool Deleted(int id);
  bool Sorted(int field);
  bool Record(const Change& change);
  // Writes, as a journal of its own in dir under name (or name.1 ...), the
  // list as it stands and how many changes made it, synced: a list given up
  // unsaved, for --recover --discarded. Its path, or empty (fault() says why).
  std::string Keep(const std::string& dir, const std::string& name, const std::string& cardfile,
                   const CardList& list, long changes);
  // Removes the journal, and one left behind: the list is saved, or was
  // given up on purpose.
  void End();
  // After this many changes the journal begins afresh with the list as it
  // stands, in the same place, so that no journal grows without bound.
  static constexpr int kFreshAfter = 10000;
  // Begins afresh where the journal is, once it holds kFreshAfter changes;
  // the old one goes only once the new one holds the list.
  void Refresh(const std::string& cardfile, const CardList& list, const std::string& state_dir);

  bool active() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // Where the journal is, or was when a write failed.
  Place place() const { return place_; }
  // A journal whose write failed, kept with the changes before that one.
  const std::string& left() const { return left_; }
  // Why the last place tried, or the last write, failed; empty if none did.
  const std::string& fault() const { return fault_; }
  // Bytes written to the journal since it began, for the bench.
  std::uint64_t written() const { return written_; }

 private:
  bool Append(char kind, std::string_view payload, std::string_view before = {});
  int Create(Place place, const std::string& canonical, const std::string& state_dir, std::string& dir);
  void Unlink(std::string& path);
  FileOps& ops_;
  int fd_ = -1;
  std::string path_, left_;
  Place place_ = kBesideCardFile;
  off_t whole_ = 0;  // the journal's length after its last whole record
  int records_ = 0;  // since it began
  std::string fault_;
  std::uint64_t written_ = 0;
};

// What a journal holds, read back.
struct JournalRead {
  std::string cardfile;  // as the header names it (canonical), empty for a new list
  long pid = 0;
  unsigned long long start = 0;  // when that process started (0: not known)
  std::string host, boot;
  std::time_t time = 0;
  long discarded = 0;  // a list given up unsaved: the changes it held (0: none said)
  std::string cards;  // the list after the last whole record, as a card file
  int changes = 0;    // records replayed
  bool torn = false;  // a last record cut short or damaged was dropped
};

// Reads the journal at path, which must be a regular file of this user's
// that begins as a journal; false with the reason otherwise (never
// following a symbolic link).
Result ReadJournal(const std::string& path, JournalRead& out);
// The same from a journal open as fd, read a record at a time.
Result ReadJournalFrom(int fd, JournalRead& out);

// Whether the program that wrote the journal still runs: on this host,
// since the same boot, with that process id and start time. Unsure where a
// process of that id runs and the start time cannot tell (a journal that
// has none, or a /proc that does not say).
Liveness JournalLiveness(const JournalRead& j);
bool JournalIsLive(const JournalRead& j);  // live or unsure

// The directory for journals of lists that have no card file, or whose
// directory takes no file: $XDG_STATE_HOME/staffcards, else
// $HOME/.local/state/staffcards. Empty when neither is set.
std::string JournalStateDir();

// What a recovery did with one file that looks like a journal; the front
// end says it in words.
struct Recovery {
  enum Kind {
    kRecovered,   // its unsaved list written to `copy`
    kMovedAside,  // cut off before its list was whole: moved to path + ".damaged"
    kLeftAlone,   // no journal that can be read (`why` says what the reader found)
    kInUse,       // a process of its `pid` runs, perhaps its program: left alone
    kNotWritten,  // its list could not be written anywhere (`error`)
    kOpen,        // another program has the card file open with changes unsaved (`pid`, or `host`; `time`)
  } kind = kLeftAlone;
  std::string path{};     // the journal's file
  std::string copy{};     // kRecovered: the emergency copy
  long changes = 0;       // kRecovered: the changes it held
  std::time_t time = 0;   // kRecovered, kOpen: when its program began it
  std::string link_dir{}; // kRecovered: the card file's directory, reached through a link now (nothing written there)
  Result unread{};        // kMovedAside, kLeftAlone: what the reader found
  long pid = 0;           // kInUse, kOpen
  std::string host{};     // kOpen: the other host it runs on; empty for this one
  std::string cardfile{}; // kOpen
  int error = 0;          // kNotWritten
};

// Lists given up unsaved (Esc, "Выход") are kept as journals of their own
// in the state directory's discarded/, the newest kDiscardedKept of each
// card file.
inline constexpr std::size_t kDiscardedKept = 10;
std::string DiscardedDir(const std::string& state_dir);
struct DiscardedList {
  std::string path;      // the kept journal
  std::string cardfile;  // canonical; empty for a list that had none
  std::time_t time = 0;  // when it was given up
  long changes = 0;      // unsaved changes it held
  std::string cards;     // the list as it was given up
};
// Those of cardfile (of every card file when it is empty), newest first.
std::vector<DiscardedList> FindDiscarded(const std::string& state_dir, const std::string& cardfile);
// Removes all but the newest `keep` of cardfile's.
void PruneDiscarded(const std::string& state_dir, const std::string& cardfile, std::size_t keep = kDiscardedKept);

// Recovers the stale journals of cardfile (every one in the state directory
// and the current directory when cardfile is empty) into emergency copies,
// as the emergency copy is written, and removes them. Appends what it did
// with each, and with each file that looks like a journal but is not one,
// to `done`. Returns how many were recovered.
int RecoverJournals(const std::string& cardfile, const std::string& state_dir, const char* home,
                    std::vector<Recovery>& done);
