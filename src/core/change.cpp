#include "core/change.hpp"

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

bool Replay(CardList& list, const std::vector<Change>& changes) {
  for (const Change& c : changes) {
    if (c.kind == Change::kSort) {
      SortBy(list, c.field);
    } else if (c.kind == Change::kAdd) {
      auto rec = std::make_unique<persone>();
      CardReader reader(c.card.data(), c.card.size());
      if (list.Full() || reader.infile(*rec) != 0) return false;
      list.AddItem(std::move(rec));
    } else {
      for (const persone* p = list.beg.get(); p; p = p->next.get())
        if (CardOf(*p) == c.card) {
          list.Remove(p->id);
          break;
        }
    }
  }
  return true;
}
