// The card list: a doubly linked list in the order
// records were added or loaded, with the view state of the employee table.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/record.hpp"

inline constexpr std::int16_t kMaxRecords = 32767;  // the range of count and id
inline constexpr int kTableRows = 18;

// The card list and the table's view of it. Beside the links, the list keeps
// the records in an array by id, so that finding the record of a table row
// costs the same at record 30,000 as at record 1.
struct CardList {
  persone* cur = nullptr;  // scratch position of walks
  std::unique_ptr<persone> beg;
  persone* end = nullptr;
  std::int16_t count = 0;
  std::int16_t ActiveStr = 0;  // highlighted table row 1..18, 0 for none
  std::int16_t First = 1;      // id shown in table row 1
  std::int16_t Last = 0;       // id shown in the last painted row

  CardList() = default;
  CardList(const CardList&) = delete;
  CardList& operator=(const CardList&) = delete;
  ~CardList() { DelData(); }

  bool Full() const { return count >= kMaxRecords; }

  // Links elem in at the end and numbers it count+1. The caller keeps the list
  // below kMaxRecords.
  void AddItem(std::unique_ptr<persone> elem);
  // Frees every record, from the last back to the first.
  void DelData();
  // Frees every record and takes over other's, which is left empty. The
  // view state stays as it was.
  void Replace(CardList&& other);
  // Frees every record; the view as at start: nothing highlighted.
  void Clear();
  // The view of a list just loaded: row 1 on the first record, highlighted.
  void ViewFromTop() { First = ActiveStr = 1; }
  // After an append: a list that had no row highlighted shows from the top.
  void EnsureHighlight() {
    if (First == 0) First = 1;
    if (ActiveStr == 0) ActiveStr = 1;
  }
  // Deletes the record shown in table row a (0 or 1..18) and renumbers.
  void DelItem(std::int16_t a);
  // Sets cur to the record with this id; nullptr when there is none.
  persone* Seek(int id);
  // Every record in list order, without walking the links.
  const std::vector<persone*>& ById() const { return byid_; }

 private:
  std::vector<persone*> byid_;  // byid_[k - 1] has id k
};
