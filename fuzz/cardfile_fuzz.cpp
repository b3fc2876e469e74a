// The card-file reader on any bytes: it must not crash, and what it loads
// must save and load back to exactly the same records, with nothing adjusted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/cardfile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CardList first;
  CardReader reader(reinterpret_cast<const char*>(data), size);
  LoadCards(reader, first);
  const std::string saved = EncodeCards(first);

  CardList second;
  CardReader again(saved.data(), saved.size());
  const LoadResult r = LoadCards(again, second);
  if (r.adjusted || second.count != first.count || EncodeCards(second) != saved) std::abort();
  for (const persone *a = first.beg.get(), *b = second.beg.get(); a; a = a->next.get(), b = b->next.get())
    if (std::memcmp(a->name, b->name, sizeof a->name) != 0 || a->dd != b->dd || a->yy != b->yy) std::abort();
  return 0;
}
