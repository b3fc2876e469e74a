// Recovering the journals that programs which ended unsaved left behind.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "core/emergency.hpp"
#include "core/fdio.hpp"
#include "core/host.hpp"
#include "core/journal.hpp"
#include "core/result.hpp"
#include "journalformat.hpp"

namespace {

// Whether a symbolic link stands on the way to dir, an absolute path: a
// journal names its card file's canonical path, so a link there now is one
// that was put there since. (A directory that is gone is no link.)
bool LinkOnTheWay(const std::string& dir) {
  int at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::size_t from = 1;
  while (at >= 0 && from < dir.size()) {
    std::size_t slash = dir.find('/', from);
    if (slash == std::string::npos) slash = dir.size();
    const std::string part = dir.substr(from, slash - from);
    from = slash + 1;
    if (part.empty() || part == ".") continue;
    const int next = ::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
      ::close(at);
      return true;
    }
    ::close(at);
    at = next;
  }
  if (at >= 0) ::close(at);
  return false;
}


}  // namespace

int RecoverJournals(const std::string& cardfile, const std::string& state_dir, const char* home,
                    std::vector<Recovery>& said) {
  const std::string canonical = cardfile.empty() ? std::string() : CanonicalTarget(cardfile);
  std::vector<std::string> candidates;
  const auto scan = [&](const std::string& dir, const std::string& prefix) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.rfind(prefix, 0) == 0 && LooksLikeJournalName(name)) candidates.push_back(dir + "/" + name);
    }
    ::closedir(d);
  };
  if (!canonical.empty()) scan(DirOf(canonical), JournalName(canonical));
  else scan(".", "");
  if (!state_dir.empty()) scan(state_dir, "");
  std::vector<std::pair<dev_t, ino_t>> done_files;  // a journal under two names is recovered once
  int recovered = 0;
  for (const std::string& path : candidates) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      said.push_back({.kind = Recovery::kLeftAlone, .path = path,
                      .unread = errno == ELOOP ? Result(Fault::kLink) : Result(Fault::kReadFailed)});
      continue;
    }
    const Fd closer(fd);
    struct stat st;
    if (::fstat(fd, &st) == 0 &&
        std::find(done_files.begin(), done_files.end(), std::pair{st.st_dev, st.st_ino}) != done_files.end()) {
      ::unlink(path.c_str());  // another name of one just recovered
      continue;
    }
    // Another recovery of it under way, or over (its names gone): not again.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) continue;
    JournalRead j;
    if (const Result read = ReadJournalFrom(fd, j); !read.ok()) {
      // Ours, but cut off before the list was whole: nothing to give back,
      // and said once, not at every start.
      if (read == Fault::kNoList && ::access((path + ".damaged").c_str(), F_OK) != 0 &&
          ::rename(path.c_str(), (path + ".damaged").c_str()) == 0) {
        said.push_back({.kind = Recovery::kMovedAside, .path = path, .unread = read});
        continue;
      }
      said.push_back({.kind = Recovery::kLeftAlone, .path = path, .unread = read});
      continue;
    }
    if (!canonical.empty() && j.cardfile != canonical) continue;  // another file's, in the state directory
    // Another host's program cannot be asked whether it runs: its journal is
    // left to it, and the user told, as of a program running here.
    const bool elsewhere = !j.host.empty() && j.host != HostName();
    const Liveness live = elsewhere ? Liveness::kLive : JournalLiveness(j);
    if (live == Liveness::kLive) {
      if (elsewhere || (!canonical.empty() && j.pid != ::getpid()))  // another host's is always said: it stays
        said.push_back({.kind = Recovery::kOpen, .path = path, .time = j.time, .pid = j.pid,
                        .host = elsewhere ? j.host : std::string(), .cardfile = j.cardfile});
      continue;  // a running program's
    }
    if (live == Liveness::kUnsure) {
      said.push_back({.kind = Recovery::kInUse, .path = path, .pid = j.pid});
      continue;
    }
    // The copy goes beside the card file, unless a link now leads its
    // directory elsewhere: then to the state directory (or home).
    std::string beside = j.cardfile, link_dir;
    if (!j.cardfile.empty() && LinkOnTheWay(DirOf(j.cardfile))) {
      const std::string safe = !state_dir.empty() ? state_dir : home ? std::string(home) : std::string(".");
      beside = safe + "/" + BaseOf(j.cardfile);
      link_dir = DirOf(j.cardfile);
    }
    const EmergencyCopy copy = SaveEmergencyCopy(j.cards, beside, home);
    if (copy.path.empty()) {
      said.push_back({.kind = Recovery::kNotWritten, .path = path, .error = copy.result.error});
      continue;
    }
    said.push_back({.kind = Recovery::kRecovered, .path = path, .copy = copy.path, .changes = j.changes,
                    .time = j.time, .link_dir = link_dir});
    ::unlink(path.c_str());
    done_files.emplace_back(st.st_dev, st.st_ino);
    ++recovered;
  }
  return recovered;
}
