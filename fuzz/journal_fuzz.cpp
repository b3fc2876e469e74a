// The journal reader on any bytes: it must not crash or run past its
// bounds, and a list it gives back must be a card file that loads and
// saves back byte for byte.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/cardformat.hpp"
#include "core/journal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("journal", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  JournalRead j;
  const Result read = ReadJournalFrom(fd, j);
  ::close(fd);
  if (!read.ok()) {
    if (Explain(read).empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (j.changes < 1) std::abort();  // at least the list itself
  CardList list;
  CardReader reader(j.cards.data(), j.cards.size());
  LoadCards(reader, list);
  if (EncodeCards(list) != j.cards) std::abort();
  return 0;
}
