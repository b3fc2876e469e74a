#include "core/cardlist.hpp"

#include <utility>

void CardList::AddItem(std::unique_ptr<persone> elem) {
  persone* raw = elem.get();
  raw->next.reset();
  if (!beg) {
    raw->prev = nullptr;
    beg = std::move(elem);
  } else {
    raw->prev = end;
    end->next = std::move(elem);
  }
  end = raw;
  ++count;
  raw->id = count;
  byid_.push_back(raw);
}

void CardList::DelData() {
  if (count == 0) return;
  // Free from the end so that no chain of owners is destroyed recursively.
  cur = end;
  while (cur->prev) {
    cur = cur->prev;
    cur->next.reset();
  }
  beg.reset();
  cur = nullptr;
  end = nullptr;
  count = 0;
  byid_.clear();
}

void CardList::Replace(CardList&& other) {
  DelData();
  beg = std::move(other.beg);
  end = other.end;
  count = other.count;
  byid_ = std::move(other.byid_);
  other.byid_.clear();
  other.end = other.cur = nullptr;
  other.count = 0;
}

void CardList::Clear() {
  DelData();
  ActiveStr = 0;
  First = 1;
  Last = 0;
}

persone* CardList::Seek(int id) {
  cur = id >= 1 && id <= count ? byid_[static_cast<std::size_t>(id - 1)] : nullptr;
  return cur;
}

void CardList::DelItem(std::int16_t a) {
  if (a == 0 || count == 0) return;
  persone* victim = Seek(First + a - 1);
  if (!victim) return;  // not a painted row: nothing to delete
  if (count == 1) {
    beg.reset();
    end = nullptr;
    cur = nullptr;
    byid_.clear();
    count = ActiveStr = First = Last = 0;
    return;
  }
  if (!victim->prev) {
    beg = std::move(victim->next);
    beg->prev = nullptr;
  } else if (!victim->next) {
    end = victim->prev;
    end->next.reset();
    --ActiveStr;
    if (ActiveStr == 0) {
      // The last record stood in row 1 of a scrolled view: step the view back
      // one record so that row 1 shows the new last record.
      --First;
      ActiveStr = 1;
    }
  } else {
    persone* before = victim->prev;
    victim->next->prev = before;
    std::unique_ptr<persone> after = std::move(victim->next);
    before->next = std::move(after);  // frees victim
  }
  cur = nullptr;
  --count;
  byid_.clear();
  std::int16_t id = 0;
  for (persone* p = beg.get(); p; p = p->next.get()) {
    p->id = ++id;
    byid_.push_back(p);
  }
}
