// The card list: a doubly linked list in the order
// records were added or loaded, with the view state of the employee table.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/record.hpp"

inline constexpr std::int16_t kMaxRecords = 32767;  // the range of count and id

// The card list. Beside the links, the list keeps
// the records in an array by id, so that finding the record of a table row
// costs the same at record 30,000 as at record 1.
struct CardList {
  persone* cur = nullptr;  // scratch position of walks
  std::unique_ptr<persone> beg;
  persone* end = nullptr;
  std::int16_t count = 0;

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
  // Frees every record and takes over other's, which is left empty.
  void Replace(CardList&& other);
  // Unlinks and frees the record with this id and renumbers the rest;
  // false when there is none.
  bool Remove(int id);
  // Sets cur to the record with this id; nullptr when there is none.
  persone* Seek(int id);
  // Every record in list order, without walking the links.
  const std::vector<persone*>& ById() const { return byid_; }

 private:
  std::vector<persone*> byid_;  // byid_[k - 1] has id k
};
