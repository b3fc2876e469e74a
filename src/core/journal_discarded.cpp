// The lists given up unsaved, kept in the state directory's discarded/.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>

#include "core/journal.hpp"
#include "journalformat.hpp"

std::string DiscardedDir(const std::string& state_dir) { return state_dir + "/discarded"; }

// An empty cardfile asks for the lists of every card file. A journal that cannot be read, or whose
// discarded value is not positive, is passed over silently, so the result may be shorter than the
// directory.
std::vector<DiscardedList> FindDiscarded(const std::string& state_dir, const std::string& cardfile) {
  std::vector<DiscardedList> found;
  if (state_dir.empty()) return found;
  const std::string dir = DiscardedDir(state_dir);
  const std::string canonical = cardfile.empty() ? std::string() : CanonicalTarget(cardfile);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return found;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (!LooksLikeJournalName(name)) continue;
    JournalRead j;
    const std::string path = dir + "/" + name;
    if (!ReadJournal(path, j).ok() || j.discarded <= 0) continue;
    if (!cardfile.empty() && j.cardfile != canonical) continue;
    found.push_back({path, j.cardfile, j.time, j.discarded, std::move(j.cards)});
  }
  ::closedir(d);
  // Newest first; of one second, the later name (name.1 after name) first.
  std::sort(found.begin(), found.end(), [](const DiscardedList& a, const DiscardedList& b) {
    // The path breaks a tie because times are whole seconds: of two lists at the same time, the
    // one ending in .1 is the longer string, compares greater and comes first.
    return a.time != b.time ? a.time > b.time : a.path > b.path;
  });
  return found;
}

void PruneDiscarded(const std::string& state_dir, const std::string& cardfile, std::size_t keep) {
  const std::string canonical = cardfile.empty() ? std::string() : CanonicalTarget(cardfile);
  std::size_t seen = 0;  // of this card file's, newest first
  // This relies on the newest-first order. With keep 2 and five lists, seen reaches 3 at the
  // third, so the three oldest go. An empty cardfile counts only lists that name no card file,
  // though FindDiscarded then returns them all.
  for (const DiscardedList& d : FindDiscarded(state_dir, cardfile))
    if (d.cardfile == canonical && ++seen > keep) ::unlink(d.path.c_str());
}
