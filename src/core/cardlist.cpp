/*
 * Keeps three views of the records in step: owning links forward, plain pointers back, and an
 * array by id. Adding appends to all three; removing relinks the neighbours, then renumbers, so
 * ids stay 1 to count without gaps.
 */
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
  // Plain pointers are copied, not moved, so other's are cleared below, or both lists would point
  // at the same records.
  end = other.end;
  count = other.count;
  byid_ = std::move(other.byid_);
  other.byid_.clear();
  other.end = other.cur = nullptr;
  other.count = 0;
}

persone* CardList::Seek(int id) {
  // With count 3, id 3 reads slot 2; ids 0 and 4 give nullptr.
  cur = id >= 1 && id <= count ? byid_[static_cast<std::size_t>(id - 1)] : nullptr;
  return cur;
}

bool CardList::Remove(int id) {
  persone* victim = Seek(id);
  if (!victim) return false;
  if (count == 1) {
    beg.reset();
    end = nullptr;
  } else if (!victim->prev) {
    beg = std::move(victim->next);
    beg->prev = nullptr;
  } else if (!victim->next) {
    // end steps back first: the reset then frees the victim through its owner.
    end = victim->prev;
    end->next.reset();
  } else {
    persone* before = victim->prev;
    victim->next->prev = before;
    std::unique_ptr<persone> after = std::move(victim->next);
    before->next = std::move(after);  // frees victim
  }
  cur = nullptr;
  --count;
  // Removing id 2 of 4 turns 3 and 4 into 2 and 3, so ids held from before are stale.
  byid_.clear();
  std::int16_t n = 0;
  for (persone* p = beg.get(); p; p = p->next.get()) {
    p->id = ++n;
    byid_.push_back(p);
  }
  return true;
}
