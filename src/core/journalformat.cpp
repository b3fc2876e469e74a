/*
 * Builds and recognises the names and record heads that journals use, and finds and opens the
 * directory they may be kept in. The reader parses a head back with the same three fields, so a
 * change to the head's form must be made on both sides. JournalStateDir only works out a path;
 * OpenStateDir creates and checks it, and hands its caller an open descriptor to close.
 */
#include "journalformat.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fdio.hpp"
#include "core/journal.hpp"
#include "core/sort.hpp"
#include "core/result.hpp"

// A payload of "12" with kind D gives "D 2 " and sixteen hex digits. The longest head is 40 bytes
// with its newline, within both this buffer and the reader's limit of 60.
std::string RecordHead(char kind, std::string_view payload) {
  char head[64];
  std::snprintf(head, sizeof head, "%c %zu %016llx\n", kind, payload.size(),
                static_cast<unsigned long long>(JournalChecksum(payload)));
  return head;
}

std::string JournalName(const std::string& cardfile) {
  std::string name(1, '.');
  name.append(BaseOf(cardfile)).append(kJournalSuffix);
  return name;
}

bool LooksLikeJournalName(const std::string& name) {
  constexpr std::string_view kAside = ".damaged";
  // The suffix may stand anywhere, so a numbered name ending in .1 still counts. A .damaged ending
  // is refused, so that recovery does not take up again what it moved aside.
  return name.find(kJournalSuffix) != std::string::npos &&
         !(name.size() >= kAside.size() && name.compare(name.size() - kAside.size(), kAside.size(), kAside) == 0);
}

int OpenStateDir(const std::string& path, std::string& why) {
  // Starting the search past index 0 skips the leading slash. Failures to make a parent are
  // ignored here, since the last mkdir fails too if one is really missing.
  std::size_t at = 0;
  while ((at = path.find('/', at + 1)) != std::string::npos) ::mkdir(path.substr(0, at).c_str(), 0700);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    why = path + ": " + ErrorWords(errno);
    return -1;
  }
  // The checks look at the opened descriptor, so they concern the very directory returned. Mode
  // 0755 passes; 0775 has a group write bit in 022 and is refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    why = path + (errno == ELOOP || errno == ENOTDIR ? std::string(" is no directory of its own (a symbolic link?)")
                                                     : ": " + ErrorWords(errno));
  } else if (::fstat(fd, &st) != 0) {
    why = path + ": " + ErrorWords(errno);
  } else if (st.st_uid != ::geteuid()) {
    why = path + " is another user's";
  } else if (st.st_mode & 022) {
    why = path + " may be written by others";
  } else {
    return fd;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

std::string JournalStateDir() {
  // A relative XDG_STATE_HOME is ignored and HOME tried instead; an empty result means there is no
  // state directory.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/staffcards";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/state/staffcards";
  return {};
}

void SortByNumber(CardList& list, int field) {
  // A number outside the table leaves the list as it is, including the 0 that strtol gives for
  // text without digits.
  if (field >= 1 && field <= static_cast<int>(kFields.size())) SortBy(list, kFields[static_cast<std::size_t>(field - 1)].field);
}

