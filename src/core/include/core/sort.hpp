// Putting the card list in order of one field. The order is that of a
// selection sort which takes, in each pass, the earliest of the smallest keys
// and exchanges it to the front: users see and save exactly that order, so
// the faster ways here make the same exchanges, pass by pass, without the
// passes' scans. Where the keys are a strict weak order (dates; texts of
// which none begins another) records are placed group by group of equal
// keys; otherwise by a descent through the texts' prefixes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/cardlist.hpp"
#include "core/search.hpp"

// -1, 0 or 1: bytes compared as signed values over the length of the shorter
// text, so a text ranks equal to every text it begins.
int compare(const char* s1, const char* s2);
// Swaps the six data fields of two records; id, prev and next stay.
void exchange(persone* e1, persone* e2);

// A text as the sorts order it: its bytes XOR 0x80 (so that unsigned order
// is the signed order of the bytes) in big-endian words, zero-padded, and its
// length. Comparing the words, then the lengths, compares the texts byte by
// byte, a text before those it begins: a total order that refines
// compare(), which ranks a text equal to those it begins.
struct TextKey {
  static constexpr int kWords = static_cast<int>(kLongestText + 7) / 8;  // every byte of the longest field
  std::uint64_t w[kWords];
  std::uint32_t len;
};
TextKey KeyOf(const char* field, std::size_t size);
// -1, 0, 1 in that total order; for unequal texts, *begins tells whether the
// lower one is a proper beginning of the other.
int Order(const TextKey& a, const TextKey& b, bool* begins = nullptr);

// A date as the date sort orders it: year, month, day as one number.
std::uint64_t DateKeyOf(const persone& p);

// Whether some text of the (text) field begins another: the sort then takes the
// descent through the prefixes instead of placing groups.
bool SomeTextBeginsAnother(const CardList& list, Field f);

// By any field: a text field's sort, or the date's.
void SortBy(CardList& list, Field f);
void SortByName(CardList& list);
void SortByDolgn(CardList& list);
void SortByDate(CardList& list);
void SortByAdres(CardList& list);
