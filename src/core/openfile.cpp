/*
 * Ties one open card list to its path, the stamp of its bytes on disk and a journal of unsaved
 * changes. A successful Open or a written Save goes through InUse, which remembers path and stamp
 * and ends the journal by way of Unchanged. Changed starts the journal or adds to it, and Rescue
 * writes a copy while changes are unsaved. SetPlaces must come first for the state directory and
 * home to be used.
 */
#include "core/openfile.hpp"

#include "core/rescue.hpp"

void CardFile::SetPlaces(std::string state_dir, std::string home) {
  state_dir_ = std::move(state_dir);
  home_ = std::move(home);
}

void CardFile::Recover(const std::string& path, std::vector<std::string>& notes) {
  RecoverJournals(path, state_dir_, home_.empty() ? nullptr : home_.c_str(), notes);
}

CardFile::Opened CardFile::Open(const std::string& path, CardList& list) {
  // Loading into a separate list means a failed read leaves the caller's list, the path in use and
  // the journal untouched.
  CardList loaded;
  const CardFileRead r = LoadCardFile(path, loaded);
  if (!r.result.ok()) return {r.result, r.load};
  list.Replace(std::move(loaded));
  InUse(path, r.stamp);
  return {r.result, r.load};
}

Result CardFile::Save(const std::string& path, const CardList& list) {
  const std::string target = CanonicalTarget(path);
  // The stamp is passed only when saving to the file it was taken from; under another name there
  // is nothing to compare with.
  const FileStamp* unchanged = !target.empty() && target == target_ && stamp_.known ? &stamp_ : nullptr;
  FileStamp written;
  const Result r = SaveFileAtomically(path, EncodeCards(list), ops_, unchanged, &written);
  // In place, synced or not: the next save compares against these bytes.
  if (r.written()) InUse(path, written);
  return r;
}

void CardFile::InUse(const std::string& path, const FileStamp& stamp) {
  path_ = path;
  target_ = CanonicalTarget(path);
  stamp_ = stamp;
  Unchanged();
}

void CardFile::Changed(const CardList& list, const std::function<void(Journal&)>& record) {
  modified_ = true;
  if (journal_.active()) {
    // The first change hands Begin the whole list and does not call record; while the journal is
    // active, later ones go through record alone.
    record(journal_);
  } else if (journal_.Begin(path_, list, state_dir_) && journal_changed) {
    journal_changed(&path_);
  }
}

void CardFile::Unchanged() {
  modified_ = false;
  if (!journal_.active()) return;
  journal_.End();
  if (journal_changed) journal_changed(nullptr);
}

std::string CardFile::Rescue(const CardList& list) {
  if (!modified_) return {};
  const EmergencyCopy copy = SaveEmergencyCopy(EncodeCards(list), path_, home_.empty() ? nullptr : home_.c_str(), ops_);
  // Returning before Unchanged keeps modified_ set, so a later call tries again.
  if (copy.path.empty()) return "the unsaved card list could not be written: " + copy.why();  // the journal stays
  Unchanged();
  return "the unsaved card list was written to " + copy.path;
}
