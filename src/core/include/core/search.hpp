// Finding the first employee whose field matches, in list order.
#pragma once

#include "core/cardlist.hpp"
#include "core/date.hpp"

// The first record whose field begins with text, byte for byte (an empty text
// matches the first record). Leaves list.cur on it, or on the last record
// when none matches.
persone* FindPrefix(CardList& list, Field field, const char* text);
// The first record with exactly this date; cur as above.
persone* FindDate(CardList& list, Date date);
