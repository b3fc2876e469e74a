/*
 * Saves the bytes as a new file under the first name that is free, going through a list of places
 * in order: beside the card file, in the home directory, then a fixed name in the current
 * directory and in the home directory. It returns the path written, or an empty path with the
 * reason for the failure.
 */
#include "core/emergency.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>


EmergencyCopy SaveEmergencyCopy(const std::string& bytes, const std::string& cardfile, const char* home,
                                FileOps& ops) {
  constexpr int kNumbers = 1000;  // NAME.save, NAME.save.1 ... NAME.save.999
  const std::string fallback = "staffcards.save";
  std::vector<std::string> places;
  const auto add = [&](const std::string& dir, const std::string& name) {
    const std::string place = dir.empty() ? name : dir + "/" + name;
    // With card file /h/a and home /h the first two places are both /h/a.save; it is tried once.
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
  const bool like = !cardfile.empty() && ::stat(cardfile.c_str(), &card) == 0 && S_ISREG(card.st_mode);
  Result first{Fault::kExists, EEXIST};
  for (const std::string& place : places) {
    for (int n = 0; n < kNumbers; ++n) {
      const std::string path = n == 0 ? place : place + "." + std::to_string(n);
      const Result r = SaveNewFile(path, bytes, ops, like ? &card : nullptr);
      if (r.written()) return {path, r};  // the copy is there
      if (r == Fault::kExists) continue;  // the name is taken, by a file or anything else
      // The first failure other than a taken name is the one kept. If every name in every place
      // was taken, the caller gets kExists.
      if (first == Fault::kExists) first = r;
      break;  // this place will not take it: try the next
    }
  }
  return {{}, first};
}
