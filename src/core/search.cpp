/*
 * Linear searches from the list's head that leave list.cur on the first match, or on the last
 * record when nothing matches.
 */
#include "core/search.hpp"

#include <cstring>

namespace {
template <class Match>
persone* Scan(CardList& list, Match match) {
  for (list.cur = list.beg.get(); list.cur; list.cur = list.cur->next.get()) {
    if (match(*list.cur)) return list.cur;
    if (!list.cur->next) return nullptr;  // cur stays on the last record
  }
  // Only an empty list gets here, with cur null.
  return nullptr;
}
}  // namespace

persone* FindPrefix(CardList& list, Field field, const char* text) {
  const std::size_t n = std::strlen(text);
  return Scan(list, [&](const persone& p) {
    const char* value = TextOf(p, field);
    // A value shorter than n fails before memcmp can read past its end; an empty text matches the
    // first record.
    return strnlen(value, n) == n && std::memcmp(value, text, n) == 0;
  });
}

persone* FindDate(CardList& list, Date d) {
  return Scan(list, [&](const persone& p) { return p.dd == d.dd && p.mm == d.mm && p.yy == d.yy; });
}
