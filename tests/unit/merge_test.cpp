// Two programs on one card file: a save over a file the other one saved
// since merges this one's adds, deletes and sorts into what it saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/cardfile.hpp"
#include "core/cp866.hpp"
#include "core/sort.hpp"
#include "harness.hpp"
#include "reference_sort.hpp"

namespace {

// A card as the file holds it: four lines in CP866, CR LF each.
std::string Card(const std::string& name, const std::string& post = "техник") {
  return cp866::FromUtf8(name + "\r\n" + post + "\r\n1.2.2003\r\nТула\r\n");
}

std::string Join(const std::vector<std::string>& cards) {
  std::string f;
  for (const std::string& c : cards) f += c;
  return f;
}

// One program: its card file in use and its list, changed as the screen's
// commands change them.
struct Program {
  CardFile file;
  CardList list;
  explicit Program(const std::string& path) { EXPECT_TRUE(file.Open(path, list).result.ok()); }
  void Add(const std::string& card) {
    auto rec = std::make_unique<persone>();
    CardReader reader(card.data(), card.size());
    ASSERT_EQ(reader.infile(*rec), 0);
    list.AddItem(std::move(rec));
    file.Changed(list, Change::Added(*list.end));
  }
  void Delete(int id) {
    const Change change = Change::Deleted(*list.Seek(id));
    list.Remove(id);
    file.Changed(list, change);
  }
  void Sort(Field f) {
    SortBy(list, f);
    file.Changed(list, Change::Sorted(f));
  }
  Result Save(const std::string& path, bool& merged) { return file.Save(path, list, &merged); }
};

// The merge as the rules state it, on the cards as text: an add appended, a
// delete removing the first equal card still there.
struct Op {
  bool add;
  std::string card;
};
void ApplyModel(std::vector<std::string>& cards, const std::vector<Op>& ops) {
  for (const Op& op : ops) {
    if (op.add) {
      cards.push_back(op.card);
    } else if (const auto at = std::find(cards.begin(), cards.end(), op.card); at != cards.end()) {
      cards.erase(at);
    }
  }
}

TEST(Merge, TwoProgramsAddingAndDeletingLoseNothing) {
  InTempDir tmp;
  const std::vector<std::string> start = {Card("Орлов"), Card("Зайцев"), Card("Орлов")};  // one card twice
  ASSERT_TRUE(WriteFile("s.txt", Join(start)));
  std::mt19937 rng(20261226);
  Program a("s.txt"), b("s.txt");
  Program* side[2] = {&a, &b};
  // The model: the file, and each side's list as the side changed it (a
  // delete exact by place), kept apart from the program's own code.
  std::vector<std::string> file = start, mine[2] = {start, start};
  std::vector<std::string> seen[2] = {start, start};  // the file as the side last read or wrote it
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::vector<Op> done[2];
    for (int s = 0; s < 2; ++s) {
      for (int k = 0, n = static_cast<int>(rng() % 4); k < n; ++k) {
        CardList& l = side[s]->list;
        if (l.count > 0 && rng() % 2) {
          ASSERT_EQ(static_cast<std::size_t>(l.count), mine[s].size());
          const int id = 1 + static_cast<int>(rng() % static_cast<unsigned>(l.count));
          done[s].push_back({false, mine[s][static_cast<std::size_t>(id - 1)]});
          mine[s].erase(mine[s].begin() + (id - 1));
          side[s]->Delete(id);
        } else {
          // Names come again: a card may stand in the file twice.
          const std::string card = Card("Сотрудник " + std::to_string(rng() % 30), s ? "бухгалтер" : "инженер");
          done[s].push_back({true, card});
          mine[s].push_back(card);
          side[s]->Add(card);
        }
      }
    }
    const int first = static_cast<int>(rng() % 2);
    for (const int s : {first, 1 - first}) {
      // Where the other saved since, its changes go onto what that one
      // saved, by the rules; else its list is the file.
      const bool behind = file != seen[s];
      bool merged = false;
      ASSERT_TRUE(side[s]->Save("s.txt", merged).ok());
      if (behind) ApplyModel(file, done[s]);
      else file = mine[s];
      EXPECT_EQ(merged, behind);
      EXPECT_EQ(ReadFile("s.txt"), Join(file));
      EXPECT_EQ(EncodeCards(side[s]->list), Join(file));  // the list is what the file holds
      mine[s] = seen[s] = file;
    }
  }
}

TEST(Merge, ASortOnOneSideAndAddsOnTheOther) {
  InTempDir tmp;
  ASSERT_TRUE(WriteFile("s.txt", Card("Яковлев") + Card("Антонов") + Card("Михайлов")));
  Program a("s.txt"), b("s.txt");
  a.Sort(Field::kName);
  b.Add(Card("Борисов"));
  bool merged = false;
  ASSERT_TRUE(b.Save("s.txt", merged).ok());
  ASSERT_TRUE(a.Save("s.txt", merged).ok());
  EXPECT_TRUE(merged);
  // The sort came after the add on the file: every name in order, by the
  // reference sort of the names.
  std::vector<std::string> names = {"Яковлев", "Антонов", "Михайлов", "Борисов"};
  SelectionSort(names, [](const std::string& x, const std::string& y) {
    return BelowBySignedBytes(cp866::FromUtf8(x), cp866::FromUtf8(y));
  });
  std::string want;
  for (const std::string& n : names) want += Card(n);
  EXPECT_EQ(ReadFile("s.txt"), want);
}

// A delete after a sort finds the card where the sort put it: a sort moves
// the cards among the records.
TEST(Merge, ADeleteAfterASortFindsTheCardWhereItWent) {
  InTempDir tmp;
  ASSERT_TRUE(WriteFile("s.txt", Card("Яковлев") + Card("Антонов") + Card("Борисов") + Card("Юрьев")));
  Program a("s.txt"), b("s.txt");
  a.Delete(3);  // Борисов
  a.Sort(Field::kName);
  a.Delete(1);  // Антонов, first once sorted
  b.Add(Card("Гусев"));
  bool merged = false;
  ASSERT_TRUE(b.Save("s.txt", merged).ok());
  ASSERT_TRUE(a.Save("s.txt", merged).ok());
  EXPECT_TRUE(merged);
  EXPECT_EQ(ReadFile("s.txt"), Card("Гусев") + Card("Юрьев") + Card("Яковлев"));
}

TEST(Merge, ACardBothDeletedGoesOnce) {
  InTempDir tmp;
  // Зайцев deleted on both sides: gone, and nothing else with him. Орлов
  // stands twice and each side deletes one: both go.
  const struct {
    int deleted;  // on both sides, by place
    std::string left;
  } cases[] = {{2, Card("Орлов") + Card("Орлов") + Card("Новиков")}, {1, Card("Зайцев") + Card("Новиков")}};
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFile("s.txt", Card("Орлов") + Card("Зайцев") + Card("Орлов")));
    Program a("s.txt"), b("s.txt");
    a.Delete(c.deleted);
    b.Delete(c.deleted == 1 ? 3 : c.deleted);  // the other Орлов, where there are two
    b.Add(Card("Новиков"));
    bool merged = false;
    ASSERT_TRUE(a.Save("s.txt", merged).ok());
    ASSERT_TRUE(b.Save("s.txt", merged).ok());
    EXPECT_TRUE(merged);
    EXPECT_EQ(ReadFile("s.txt"), c.left);
  }
}

TEST(Merge, WhatCannotBeMergedIsRefusedAndLeftAsItWas) {
  InTempDir tmp;
  const struct {
    const char* what;
    std::string theirs;  // what the other program left in the file
  } cases[] = {
      {"damaged: a record cut short", Card("Орлов") + "Зайцев\r\nтех"},
      {"damaged: a name longer than a card holds", Card(std::string(40, 'N'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFile("s.txt", Card("Орлов")));
    Program a("s.txt");
    a.Add(Card("Новиков"));
    ASSERT_TRUE(WriteFile("s.txt", c.theirs));
    bool merged = true;
    EXPECT_EQ(a.Save("s.txt", merged), Fault::kChanged);
    EXPECT_FALSE(merged);
    EXPECT_EQ(ReadFile("s.txt"), c.theirs);
    EXPECT_EQ(EncodeCards(a.list), Card("Орлов") + Card("Новиков"));  // the list stays this program's
  }
  // Adds that the other's full list has no room for: refused, not cut.
  std::string full;
  for (int i = 0; i < kMaxRecords; ++i) full += Card("Сотрудник " + std::to_string(i));
  ASSERT_TRUE(WriteFile("s.txt", Card("Орлов")));
  Program a("s.txt");
  a.Add(Card("Новиков"));
  ASSERT_TRUE(WriteFile("s.txt", full));
  bool merged = true;
  EXPECT_EQ(a.Save("s.txt", merged), Fault::kChanged);
  EXPECT_FALSE(merged);
  EXPECT_EQ(ReadFile("s.txt"), full);
}

}  // namespace

namespace {

using namespace keys;

const Keys kAddOne = {kAdd, Type("Новый"), Enter, Enter, Type("1.1.1"), Enter, Enter};

// Opens s.txt, adds `adds` cards and ends by Esc or "Выход": what it said,
// and the list it had.
std::pair<std::vector<std::string>, std::string> GiveUp(AppHarness& h, int adds, bool by_esc) {
  h.Press({kOpen, Type("s.txt"), Enter});
  for (int i = 0; i < adds; ++i) h.Press(kAddOne);
  const std::string list = EncodeCards(h.list());
  EXPECT_TRUE(h.Press(by_esc ? Keys(Esc) : kExit));
  h.app.End();
  return {h.app.notes(), list};
}

TEST(Discard, AnEndWithUnsavedChangesKeepsTheList) {
  InTempDir tmp;
  ASSERT_TRUE(WriteFile("s.txt", Card("Орлов")));
  for (const bool by_esc : {true, false}) {
    SCOPED_TRACE(by_esc ? "Esc" : "the menu's exit");
    AppHarness h;
    const auto [said, list] = GiveUp(h, 3, by_esc);
    EXPECT_EQ(said, std::vector<std::string>{
                        "staffcards: 3 unsaved changes discarded; staffcards --recover --discarded s.txt gives them back"});
    const std::vector<DiscardedList> kept = FindDiscarded(h.state.path(), "s.txt");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].cards, list);
    EXPECT_EQ(kept[0].changes, 3);
    EXPECT_EQ(kept[0].cardfile, tmp.path + "/s.txt");
    struct stat st;
    ASSERT_EQ(::stat(DiscardedDir(h.state.path()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ReadFile("s.txt"), Card("Орлов"));  // the card file as it was
  }
  // Nothing unsaved: nothing kept, nothing said.
  AppHarness h;
  const auto [said, list] = GiveUp(h, 0, true);
  EXPECT_TRUE(said.empty());
  EXPECT_TRUE(FindDiscarded(h.state.path(), "s.txt").empty());
}

TEST(Discard, TheTenNewestOfACardFileAreKept) {
  InTempDir tmp;
  ASSERT_TRUE(WriteFile("s.txt", Card("Орлов")));
  ASSERT_TRUE(WriteFile("t.txt", Card("Зайцев")));
  ScratchDir state;
  // Another card file's list is no card file's to push out.
  {
    CardFile other;
    other.SetPlaces(state.path(), state.path());
    CardList l;
    ASSERT_TRUE(other.Open("t.txt", l).result.ok());
    AddRecord(l, "Другой", "", 1, 1, 2001, "");
    other.Changed(l, Change::Added(*l.end));
    EXPECT_FALSE(other.Discard(l).path.empty());
  }
  std::vector<std::string> lists;  // in the order they were given up
  for (int i = 0; i < 11; ++i) {
    CardFile file;
    file.SetPlaces(state.path(), state.path());
    CardList l;
    ASSERT_TRUE(file.Open("s.txt", l).result.ok());
    for (int k = 0; k <= i; ++k) {
      AddRecord(l, "Сотрудник " + std::to_string(k), "", 1, 1, 2001, "");
      file.Changed(l, Change::Added(*l.end));
    }
    lists.push_back(EncodeCards(l));
    EXPECT_FALSE(file.Discard(l).path.empty());
  }
  const std::vector<DiscardedList> kept = FindDiscarded(state.path(), "s.txt");
  ASSERT_EQ(kept.size(), kDiscardedKept);
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].cards, lists[lists.size() - 1 - i]) << i;
  EXPECT_EQ(FindDiscarded(state.path(), "t.txt").size(), 1u);
  EXPECT_EQ(FindDiscarded(state.path(), "").size(), kDiscardedKept + 1);
}

}  // namespace
