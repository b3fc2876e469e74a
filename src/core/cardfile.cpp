#include "core/cardfile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>

#include "core/emergency.hpp"

FileIdentity FileIdentity::Of(const std::string& name) {
  FileIdentity id;
  id.path = CanonicalTarget(name);
  if (id.path.empty()) return id;
  struct stat st;
  if (::stat(DirOf(id.path).c_str(), &st) == 0) {
    id.dir = {st.st_dev, st.st_ino};
    id.base = BaseOf(id.path);
  }
  if (::stat(id.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) id.file = {st.st_dev, st.st_ino};
  return id;
}

bool FileIdentity::Same(const FileIdentity& o) const {
  if (path.empty() || o.path.empty()) return false;
  return path == o.path || (dir.known() && dir == o.dir && base == o.base) || (file.known() && file == o.file);
}

void CardFile::SetPlaces(std::string state_dir, std::string home) {
  state_dir_ = std::move(state_dir);
  home_ = std::move(home);
}

void CardFile::Recover(const std::string& path, std::vector<Recovery>& done) {
  RecoverJournals(path, state_dir_, home_.empty() ? nullptr : home_.c_str(), done);
}

CardFile::Opened CardFile::Open(const std::string& path, CardList& list) {
  CardList loaded;
  const CardFileRead r = LoadCardFile(path, loaded);
  if (!r.result.ok()) return {r.result, r.load};
  list.Replace(std::move(loaded));
  InUse(path, r.stamp, true);
  return {r.result, r.load};
}

Result CardFile::Save(const std::string& path, CardList& list, bool* merged) {
  if (merged) *merged = false;
  const FileStamp* unchanged = stamp_.known && target_.Same(FileIdentity::Of(path)) ? &stamp_ : nullptr;
  FileStamp written;
  Result r = SaveFileAtomically(path, EncodeCards(list), ops_, unchanged, &written);
  // Another program saved the file since: this list's changes onto what it
  // saved, checked again under the lock; a third program's save in between
  // is merged in the same way, a few times at most.
  for (int tries = 0; unchanged && r == Fault::kChanged && tries < kMergeTries; ++tries) {
    // Programs that met here meet again unless they part: each waits a
    // while of its own, longer each time.
    if (tries > 0) {
      static std::minstd_rand wait(static_cast<unsigned>(::getpid()));
      std::this_thread::sleep_for(std::chrono::microseconds(wait() % (500u << std::min(tries, 6))));
    }
    CardList theirs;
    const CardFileRead read = LoadCardFile(path, theirs);
    if (!read.result.ok() || read.load.adjusted || read.load.truncated || !Replay(theirs, changes_))
      return Fault::kChanged;
    r = SaveFileAtomically(path, EncodeCards(theirs), ops_, &read.stamp, &written);
    if (r.written()) {
      list.Replace(std::move(theirs));
      if (merged) *merged = true;
    }
  }
  // In place, synced or not: the next save compares against these bytes.
  // Not synced, the save may still be undone by a power cut: the journal
  // stays until a save is.
  if (r.written()) InUse(path, written, r.ok());
  return r;
}

void CardFile::InUse(const std::string& path, const FileStamp& stamp, bool saved) {
  changes_.clear();  // the file holds the list now: what a later merge replays begins here
  path_ = path;
  target_ = FileIdentity::Of(path);
  stamp_ = stamp;
  if (saved) Unchanged();
}

CardFile::Kept CardFile::kept() const {
  if (!modified_) return Kept::kNothingUnsaved;
  if (journal_.active()) return Kept::kAll;
  return journal_.left().empty() ? Kept::kNone : Kept::kEarlier;
}

void CardFile::Tell(Kept before) {
  if (kept() != before && journal_changed) journal_changed(kept(), path_);
}

CardFile::Kept CardFile::Changed(const CardList& list, const Change& change) {
  const Kept before = kept();
  modified_ = true;
  changes_.push_back(change);
  if (journal_.active()) {
    // A record that cannot be written: the list as it now stands, fresh,
    // in the next place.
    if (!journal_.Record(change)) {
      const auto next = static_cast<Journal::Place>(journal_.place() + 1);
      if (next < Journal::kPlaces) journal_.Begin(path_, list, state_dir_, next);
    } else {
      journal_.Refresh(path_, list, state_dir_);
    }
  } else {
    journal_.Begin(path_, list, state_dir_);
  }
  Tell(before);
  return kept();
}

CardFile::Kept CardFile::Changed(const CardList& list, const std::vector<Change>& changes) {
  if (changes.empty()) return kept();
  if (journal_.active()) {
    for (const Change& c : changes) Changed(list, c);
    return kept();
  }
  const Kept before = kept();
  modified_ = true;
  changes_.insert(changes_.end(), changes.begin(), changes.end());
  journal_.Begin(path_, list, state_dir_);
  Tell(before);
  return kept();
}

std::string CardFile::JournalFault() const {
  return journal_.fault().empty() ? std::string("no place for it") : journal_.fault();
}

CardFile::Discarded CardFile::Discard(const CardList& list) {
  Discarded d;
  if (modified_ && !changes_.empty() && !state_dir_.empty()) {
    // Named by the time to the nanosecond, so that the names sort as the
    // lists were given up, several in one second too.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char when[48] = "0";
    if (const std::tm* tm = std::localtime(&now.tv_sec)) {
      const std::size_t n = std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", tm);
      std::snprintf(when + n, sizeof when - n, ".%09ld", static_cast<long>(now.tv_nsec));
    }
    const std::string name = (path_.empty() ? std::string("new-list") : BaseOf(path_)) + "." + when + ".staffcards-journal";
    d.path = journal_.Keep(DiscardedDir(state_dir_), name, path_, list, static_cast<long>(changes_.size()));
    if (!d.path.empty()) {
      d.changes = static_cast<long>(changes_.size());
      PruneDiscarded(state_dir_, path_);
    }
  }
  Unchanged();
  return d;
}

void CardFile::Unchanged() {
  const Kept before = kept();
  modified_ = false;
  changes_.clear();
  journal_.End();
  Tell(before);
}

std::string CardFile::KeepInEmergencyCopy(const CardList& list) {
  if (!modified_) return {};
  const EmergencyCopy copy = SaveEmergencyCopy(EncodeCards(list), path_, home_.empty() ? nullptr : home_.c_str(), ops_);
  if (copy.path.empty()) return "the unsaved card list could not be written: " + ErrorWords(copy.result.error);  // the journal stays
  Unchanged();
  return "the unsaved card list was written to " + copy.path;
}
