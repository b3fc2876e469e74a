#include "core/change.hpp"

#include <deque>
#include <map>
#include <unordered_map>

#include "core/cardformat.hpp"
#include "core/sort.hpp"

namespace {

std::string CardOf(const persone& p) {
  std::string card;
  outfile(card, p);
  return card;
}

}  // namespace

Change Change::Added(const persone& p) { return {kAdd, CardOf(p), 0, Field::kName}; }
Change Change::Deleted(const persone& p) { return {kDelete, CardOf(p), p.id, Field::kName}; }

std::vector<Change> ChangesBetween(const CardList& from, const CardList& to) {
  std::map<std::string, long> in_from, in_to;
  for (const persone* p = from.beg.get(); p; p = p->next.get()) ++in_from[CardOf(*p)];
  for (const persone* p = to.beg.get(); p; p = p->next.get()) ++in_to[CardOf(*p)];
  std::vector<Change> changes;
  for (const persone* p = from.beg.get(); p; p = p->next.get())
    if (long& left = in_to[CardOf(*p)]; left > 0) --left;
    else changes.push_back(Change::Deleted(*p));
  for (const persone* p = to.beg.get(); p; p = p->next.get())
    if (long& left = in_from[CardOf(*p)]; left > 0) --left;
    else changes.push_back(Change::Added(*p));
  return changes;
}

bool Replay(CardList& list, const std::vector<Change>& changes) {
  // Each card's records by its bytes, in list order, so that a delete finds
  // the first equal card without encoding the list again. Made when a
  // delete first needs it, and again after a sort, which moves the cards
  // among the records; an add goes last in the list and in its card's queue.
  std::unordered_map<std::string, std::deque<persone*>> records;
  bool indexed = false;
  for (const Change& c : changes) {
    if (c.kind == Change::kSort) {
      SortBy(list, c.field);
      indexed = false;
    } else if (c.kind == Change::kAdd) {
      auto rec = std::make_unique<persone>();
      CardReader reader(c.card.data(), c.card.size());
      if (list.Full() || reader.infile(*rec) != 0) return false;
      list.AddItem(std::move(rec));
      if (indexed) records[CardOf(*list.end)].push_back(list.end);
    } else {
      if (!indexed) {
        records.clear();
        for (persone* p = list.beg.get(); p; p = p->next.get()) records[CardOf(*p)].push_back(p);
        indexed = true;
      }
      const auto equal = records.find(c.card);
      if (equal == records.end() || equal->second.empty()) continue;  // gone already
      list.Remove(equal->second.front()->id);
      equal->second.pop_front();
    }
  }
  return true;
}
