// The changes a card list takes: Add appends a card, Delete removes one, a
// sort orders the list; there is no edit. Two programs' changes to one
// list therefore never conflict: each side's changes replay exactly on the
// other's list, and a save over a file another program changed merges so.
#pragma once

#include <string>
#include <vector>

#include "core/cardlist.hpp"

struct Change {
  enum Kind { kAdd, kDelete, kSort } kind;
  std::string card;  // kAdd, kDelete: the card's four lines as a card file holds them
  int id = 0;        // kDelete: its place in the list it was deleted from
  Field field = Field::kName;  // kSort

  static Change Added(const persone& p);
  static Change Deleted(const persone& p);
  static Change Sorted(Field f) { return {kSort, {}, 0, f}; }
};

// The changes replayed onto list in order: an added card appended, a
// deleted card removing the first card equal to it in all four fields if
// one is still there (and nothing otherwise), a sort sorting. False when an
// added card does not fit in a full list: the list is then part way and
// no merge.
bool Replay(CardList& list, const std::vector<Change>& changes);

// What makes `from` into `to`, the cards taken as a multiset (all four
// fields, order aside): the deletes of the cards only `from` has, in its
// order, then the adds of those only `to` has, in its order.
std::vector<Change> ChangesBetween(const CardList& from, const CardList& to);
