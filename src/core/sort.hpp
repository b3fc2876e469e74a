// Putting the card list in order of one field. The order is that of a
// selection sort which takes, in each pass, the earliest of the smallest keys
// and exchanges it to the front: users see and save exactly that order, so
// the faster ways here make the same exchanges, pass by pass. Where the keys
// are a strict weak order (dates; texts of which none begins another) the
// passes need no scans; otherwise each pass scans, over packed keys.
#pragma once

#include "core/cardlist.hpp"

// -1, 0 or 1: bytes compared as signed values over the length of the shorter
// text, so a text ranks equal to every text it begins.
int compare(const char* s1, const char* s2);
// Swaps the six data fields of two records; id, prev and next stay.
void exchange(persone* e1, persone* e2);

void SortByName(CardList& list);
void SortByDolgn(CardList& list);
void SortByDate(CardList& list);
void SortByAdres(CardList& list);
