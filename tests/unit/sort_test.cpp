#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/cp866.hpp"
#include "core/sort.hpp"
#include "harness.hpp"
#include "reference_sort.hpp"

namespace {

std::vector<std::string> Sorted(const std::vector<std::string>& names, void (*sort)(CardList&)) {
  CardList l;
  for (const auto& n : names) AddRecord(l, n, "", 0, 0, 0, "");
  sort(l);
  return Names(l);
}

}  // namespace

TEST(Compare, SignedBytesOverTheShorterLength) {
  const struct {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"Иванов", "Петров", -1}, {"Петров", "Adams", -1},  {"Adams", "Иванов", 1},
      {"Иван", "Иванов", 0},    {"Иванов", "Иван", 0},    {"", "Яковлев", 0},
      {"Яковлев", "иванов", -1}, {"иванов", "Ёлкин", -1}, {"Ёлкин", "007", -1},
      {"007", "Adams", -1},     {"abc", "abd", -1},       {"abd", "abc", 1},
  };
  for (const auto& c : cases) {
    const std::string a = cp866::FromUtf8(c.a), b = cp866::FromUtf8(c.b);
    EXPECT_EQ(compare(a.c_str(), b.c_str()), c.result) << c.a << " vs " << c.b;
  }
}

TEST(Sort, NameOrders) {
  using V = std::vector<std::string>;
  const struct {
    V in, out;
  } cases[] = {
      {{"Петров", "Adams", "Иванов"}, {"Иванов", "Петров", "Adams"}},
      {{"Ёлкин", "иванов", "Яковлев", "Adams", "007"}, {"Яковлев", "иванов", "Ёлкин", "007", "Adams"}},
      {{"Иванов", "Иван"}, {"Иванов", "Иван"}},
      {{"Иванов", "Иван", "Абрамов"}, {"Абрамов", "Иван", "Иванов"}},
      // The pass from "Иво" passes over "Ив" (equal) and takes "Ива".
      {{"Иво", "Ив", "Ива"}, {"Ива", "Ив", "Иво"}},
      {{}, {}},
      {{"Один"}, {"Один"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sorted(c.in, SortByName), c.out);
  }
}

TEST(Sort, EqualKeysNeedNotKeepTheirOrder) {
  CardList l;
  AddRecord(l, "Сидоров", "", 1, 1, 1990, "");
  AddRecord(l, "Сидоров", "", 1, 1, 1995, "");
  AddRecord(l, "Андреев", "", 1, 1, 2000, "");
  SortByName(l);
  EXPECT_EQ(Names(l), (std::vector<std::string>{"Андреев", "Сидоров", "Сидоров"}));
  EXPECT_EQ(l.beg->next->yy, 1995);
  EXPECT_EQ(l.end->yy, 1990);
  EXPECT_EQ(l.cur, l.end);
}

TEST(Sort, ByDateYearThenMonthThenDaySigned) {
  CardList l;
  AddRecord(l, "a", "", 5, 3, 1999, "");
  AddRecord(l, "b", "", 1, 12, 1998, "");
  AddRecord(l, "c", "", 20, 3, 1999, "");
  AddRecord(l, "d", "", 1, 1, -5, "");
  SortByDate(l);
  EXPECT_EQ(Names(l), (std::vector<std::string>{"d", "b", "a", "c"}));
}

TEST(Sort, MovesContentsNotRecords) {
  CardList l;
  AddRecord(l, "Б", "токарь", 2, 2, 2002, "Тула");
  AddRecord(l, "А", "пекарь", 1, 1, 2001, "Орёл");
  const persone* first = l.beg.get();
  SortByName(l);
  EXPECT_EQ(l.beg.get(), first);
  EXPECT_EQ(l.beg->id, 1);
  EXPECT_EQ(l.end->id, 2);
  EXPECT_STREQ(l.beg->dolgn, "пекарь"_cp);
  EXPECT_STREQ(l.beg->adres, "Орёл"_cp);
  EXPECT_EQ(l.beg->yy, 2001);
  SortByDolgn(l);
  EXPECT_STREQ(l.beg->dolgn, "пекарь"_cp);
  SortByAdres(l);
  EXPECT_STREQ(l.beg->adres, "Орёл"_cp);
}

// The selection sort as it is stated: walks over the list itself, compare()
// on every pair, exchange() when the minimum is not in front.
namespace {
using Less = bool (*)(const persone*, const persone*);
void ReferenceSort(CardList& l, Less less) {
  std::vector<persone*> records;
  for (persone* p = l.beg.get(); p; p = p->next.get()) records.push_back(p);
  // exchange() swaps the records' data: the list's links stay as they are.
  SelectionSort(records, less, [](persone*& a, persone*& b) { exchange(b, a); });
}
bool NameLess(const persone* a, const persone* b) { return compare(a->name, b->name) == -1; }
bool DolgnLess(const persone* a, const persone* b) { return compare(a->dolgn, b->dolgn) == -1; }
bool AdresLess(const persone* a, const persone* b) { return compare(a->adres, b->adres) == -1; }
bool DateLess(const persone* a, const persone* b) {
  if (a->yy != b->yy) return a->yy < b->yy;
  if (a->mm != b->mm) return a->mm < b->mm;
  return a->dd < b->dd;
}

struct Snapshot {
  std::string name, dolgn, adres;
  int dd, mm, yy;
  bool operator==(const Snapshot&) const = default;
};
std::vector<Snapshot> Take(const CardList& l) {
  std::vector<Snapshot> out;
  for (const persone* p = l.beg.get(); p; p = p->next.get()) out.push_back({p->name, p->dolgn, p->adres, p->dd, p->mm, p->yy});
  return out;
}

// Texts drawn from a small stock of stems, so that many are prefixes of
// others, with random bytes across 0x01-0xFF and empty texts mixed in.
std::string RandomText(std::mt19937& rng, std::size_t max) {
  static const std::vector<std::string> stems = {"", "Иван", "Иванов", "Иванова", "Ива", "Adams", "Ad", "007",
                                                 "Ёлкин", "Ёл", "иван", "Сидоров", "Сидорова Анна", "Сидоров Пётр"};
  std::uniform_int_distribution<int> pick(0, 3);
  std::string s;
  if (pick(rng) != 0) s = cp866::FromUtf8(stems[rng() % stems.size()]);
  const int tail = pick(rng) == 0 ? static_cast<int>(rng() % 12) : static_cast<int>(rng() % 3);
  for (int i = 0; i < tail; ++i) s += static_cast<char>(1 + rng() % 255);
  if (s.size() > max) s.resize(max);
  return s;
}
}  // namespace

namespace {
// Texts of one length from a few letters: many equal, none beginning another,
// so that "ranks below" is a strict weak order and the fast path runs.
std::string EvenText(std::mt19937& rng, std::size_t len) {
  static const std::string letters = cp866::FromUtf8("АБяa0") + "\x01";
  std::string s;
  for (std::size_t i = 0; i < len; ++i) s += letters[rng() % letters.size()];
  return s;
}

void Fill(persone& p, const std::string& name, const std::string& dolgn, const std::string& adres) {
  std::memcpy(p.name, name.data(), std::min<std::size_t>(name.size(), 29));
  std::memcpy(p.dolgn, dolgn.data(), std::min<std::size_t>(dolgn.size(), 14));
  std::memcpy(p.adres, adres.data(), std::min<std::size_t>(adres.size(), 29));
}

void Build(CardList& l, const std::vector<Snapshot>& rows) {
  for (const Snapshot& r : rows) {
    auto p = std::make_unique<persone>();
    Fill(*p, r.name, r.dolgn, r.adres);
    p->dd = static_cast<std::int16_t>(r.dd);
    p->mm = static_cast<std::int16_t>(r.mm);
    p->yy = static_cast<std::int16_t>(r.yy);
    l.AddItem(std::move(p));
  }
}
}  // namespace

TEST(Sort, SameOrderAsThePlainSelectionSortOnRandomLists) {
  std::mt19937 rng(20261222);
  const struct {
    void (*fast)(CardList&);
    Less less;
  } sorts[] = {{SortByName, NameLess}, {SortByDolgn, DolgnLess}, {SortByDate, DateLess}, {SortByAdres, AdresLess}};
  enum Shape { kPrefixRich, kEvenTies, kEvenLong, kLongStem, kAllEqual, kTrailingA, kOneCity, kSurnames, kAllEmpty, kSharedLead, kShapes };
  enum Arrangement { kAsMade, kSorted, kReversed, kArrangements };
  // Mostly short lists, and every so often a long one, where the passes
  // go deep into texts that begin one another.
  for (int round = 0; round < 6000; ++round) {
    const int n = round % 97 == 0 ? 300 + static_cast<int>(rng() % 300) : static_cast<int>(rng() % 40);
    const auto shape = static_cast<Shape>(round / 4 % kShapes);
    const auto arrangement = static_cast<Arrangement>(round / (4 * kShapes) % kArrangements);
    std::vector<Snapshot> rows;
    for (int i = 0; i < n; ++i) {
      Snapshot r;
      if (shape == kOneCity) {
        // One city's streets and houses: "…, 1" begins "…, 12" and "…, 150".
        static const std::vector<std::string> streets = {
            cp866::FromUtf8("С.-Петербург, Невский, "), cp866::FromUtf8("С.-Петербург, Невский пр., "),
            cp866::FromUtf8("С.-Петербург, Садовая, "), cp866::FromUtf8("С.-Петербург, "), cp866::FromUtf8("С.-Петербург")};
        r.adres = streets[rng() % streets.size()] + (rng() % 5 ? std::to_string(1 + rng() % 150) : "");
        r.name = r.adres.substr(0, rng() % 30);
        r.dolgn = r.adres.substr(0, rng() % 15);
      } else if (shape == kSurnames) {
        // A surname alone beside the same surname with initials.
        static const std::vector<std::string> surnames = {cp866::FromUtf8("Иванов"), cp866::FromUtf8("Иванова"),
                                                          cp866::FromUtf8("Петров"), cp866::FromUtf8("Ив")};
        static const std::vector<std::string> initials = {"", cp866::FromUtf8(" И.И."), cp866::FromUtf8(" А.Б."),
                                                          cp866::FromUtf8(" И."), cp866::FromUtf8(" Иван")};
        r.name = surnames[rng() % surnames.size()] + initials[rng() % initials.size()];
        r.dolgn = surnames[rng() % surnames.size()];
        r.adres = initials[rng() % initials.size()];
      } else if (shape == kAllEmpty) {
      } else if (shape == kSharedLead) {
        // Texts that agree on exactly 8, 13, 14 or 15 bytes, where the
        // presort's words end, then differ by the bytes at the ends of the
        // signed order (0x80 lowest, 0x7F highest) or end there.
        static const std::string stem = cp866::FromUtf8("Константинопольская");
        static const std::vector<std::string> tails = {"", "\x7f", "\x80", "\x01", "\x7f\x80", "\x80\x7f", "\xff"};
        const std::size_t lead[] = {8, 13, 14, 15};
        const auto text = [&](std::size_t max) {
          std::string t = stem.substr(0, lead[rng() % 4]) + tails[rng() % tails.size()];
          return t.substr(0, max);
        };
        r.name = text(29);
        r.dolgn = text(14);
        r.adres = text(29);
      } else if (shape == kPrefixRich) {
        r.name = RandomText(rng, 29);
        r.dolgn = RandomText(rng, 14);
        r.adres = RandomText(rng, 29);
      } else if (shape == kTrailingA) {
        // "А" is 0x80, the byte that sorts lowest: texts that differ only by
        // trailing ones begin each other.
        static const std::vector<std::string> v = {cp866::FromUtf8("Иван"), cp866::FromUtf8("ИванА"),
                                                   cp866::FromUtf8("ИванАА"), cp866::FromUtf8("Ивана")};
        r.name = v[rng() % v.size()];
        r.dolgn = v[rng() % v.size()];
        r.adres = v[rng() % v.size()];
      } else if (shape == kLongStem) {
        // One long stem, then a few letters: only the bytes after the
        // first 16 tell the texts apart.
        const std::string stem = cp866::FromUtf8("Константинова Ма");
        r.name = stem + EvenText(rng, 3);
        r.dolgn = EvenText(rng, 14);
        r.adres = stem + EvenText(rng, 3);
      } else {
        // Long texts reach the bytes past the packed keys.
        const std::size_t len = shape == kEvenLong ? 20 : 2;
        r.name = EvenText(rng, len);
        r.dolgn = EvenText(rng, std::min<std::size_t>(len, 14));
        r.adres = EvenText(rng, len);
      }
      r.dd = static_cast<int>(rng() % 5) - 2;
      r.mm = static_cast<int>(rng() % 3);
      r.yy = rng() % 3 == 0 ? static_cast<int>(rng() % 65536) - 32768 : static_cast<int>(rng() % 3);
      if (shape == kAllEqual && i > 0) r = rows[0];
      rows.push_back(r);
    }
    const auto& s = sorts[round % 4];
    if (arrangement != kAsMade) {
      CardList pre;
      Build(pre, rows);
      ReferenceSort(pre, s.less);
      rows = Take(pre);
      if (arrangement == kReversed) std::reverse(rows.begin(), rows.end());
    }
    CardList a, b;
    Build(a, rows);
    Build(b, rows);
    s.fast(a);
    ReferenceSort(b, s.less);
    ASSERT_EQ(Take(a), Take(b)) << "round " << round << ", sort " << round % 4 << ", shape " << shape
                                << ", arrangement " << arrangement;
    int id = 0;
    for (const persone* p = a.beg.get(); p; p = p->next.get()) {
      ASSERT_EQ(p->id, ++id);
    }
  }
}
