/*
 * Writes unsaved cards to a new file, trying place after place and number after number until one
 * is accepted. It returns the path written, or an empty string with the reason in why. SaveNewFile
 * refuses a name that is taken, so existing files are not replaced.
 */
#include "core/rescue.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

std::string SaveEmergencyCopy(const std::string& bytes, const std::string& cardfile, const char* home,
                              std::string& why, FileOps& ops) {
  constexpr int kNumbers = 1000;  // NAME.save, NAME.save.1 ... NAME.save.999
  const std::string fallback = "staffcards.save";
  std::vector<std::string> places;
  const auto add = [&](const std::string& dir, const std::string& name) {
    const std::string place = dir.empty() ? name : dir + "/" + name;
    // A card file given as /h/a with home /h yields /h/a.save twice; the second is dropped.
    if (std::find(places.begin(), places.end(), place) == places.end()) places.push_back(place);
  };
  const bool in_home = home && *home;
  if (!cardfile.empty()) {
    add("", cardfile + ".save");
    if (in_home) add(home, BaseOf(cardfile) + ".save");
  }
  add("", fallback);
  if (in_home) add(home, fallback);

  struct stat card;
  // Only a regular card file is passed on as the model for the copy; otherwise SaveNewFile gets
  // null.
  const bool like = !cardfile.empty() && ::stat(cardfile.c_str(), &card) == 0 && S_ISREG(card.st_mode);
  int err = 0;
  for (const std::string& place : places) {
    for (int n = 0; n < kNumbers; ++n) {
      const std::string path = n == 0 ? place : place + "." + std::to_string(n);
      const SaveError e = SaveNewFile(path, bytes, ops, like ? &card : nullptr);
      // A copy that was not synced still counts, as its bytes are in place.
      if (e == SaveError::kNone || e == SaveError::kNotSynced) return path;  // the copy is there
      if (e == SaveError::kExists) continue;  // the name is taken, by a file or anything else
      // The first place's error is kept, since later places are only fallbacks. If every number
      // was taken, err stays 0 and EEXIST is reported.
      if (err == 0) err = errno;
      break;  // this place will not take it: try the next
    }
  }
  why = std::strerror(err ? err : EEXIST);
  return {};
}
