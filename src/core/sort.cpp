#include "core/sort.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/search.hpp"

int compare(const char* s1, const char* s2) {
  const std::size_t n = std::min(std::strlen(s1), std::strlen(s2));
  for (std::size_t i = 0; i < n; ++i) {
    const auto a = static_cast<signed char>(s1[i]);
    const auto b = static_cast<signed char>(s2[i]);
    if (a < b) return -1;
    if (a > b) return 1;
  }
  return 0;
}

void exchange(persone* e1, persone* e2) {
  persone buf;
  std::memcpy(buf.name, e1->name, sizeof buf.name);
  std::memcpy(buf.dolgn, e1->dolgn, sizeof buf.dolgn);
  std::memcpy(buf.adres, e1->adres, sizeof buf.adres);
  buf.dd = e1->dd;
  buf.mm = e1->mm;
  buf.yy = e1->yy;
  std::memcpy(e1->name, e2->name, sizeof buf.name);
  std::memcpy(e1->dolgn, e2->dolgn, sizeof buf.dolgn);
  std::memcpy(e1->adres, e2->adres, sizeof buf.adres);
  e1->dd = e2->dd;
  e1->mm = e2->mm;
  e1->yy = e2->yy;
  std::memcpy(e2->name, buf.name, sizeof buf.name);
  std::memcpy(e2->dolgn, buf.dolgn, sizeof buf.dolgn);
  std::memcpy(e2->adres, buf.adres, sizeof buf.adres);
  e2->dd = buf.dd;
  e2->mm = buf.mm;
  e2->yy = buf.yy;
}

namespace {

// Keys in contiguous arrays, so that a pass reads 8 bytes a record. A text key
// packs 7 bytes at 9 bits each: a byte as its signed value + 129 (1..256),
// and the end of the text as 0 in `lo` and 257 in `hi`. Then hi(a) < lo(b)
// exactly when a ranks below b within those 7 bytes, and hi(a) == lo(b) only
// when both texts hold the same 7 bytes and what follows decides. Two such
// keys cover 14 bytes, a whole post; only longer ties read the texts.
constexpr int kKeyChars = 7;

void TextKeys(const char* s, std::uint64_t& lo, std::uint64_t& hi) {
  lo = hi = 0;
  bool ended = false;
  for (int i = 0; i < kKeyChars; ++i) {
    std::uint64_t vlo = 0, vhi = 257;
    if (!ended && s[i] != '\0') {
      vlo = vhi = static_cast<std::uint64_t>(static_cast<signed char>(s[i]) + 129);
    } else {
      ended = true;
    }
    lo = (lo << 9) | vlo;
    hi = (hi << 9) | vhi;
  }
}

struct SortKeys {
  std::vector<persone*> node;
  std::vector<std::uint64_t> lo, hi;    // bytes 0-6
  std::vector<std::uint64_t> lo2, hi2;  // bytes 7-13, read only on a tie
  void Swap(std::size_t a, std::size_t b) {
    for (auto* v : {&lo, &hi, &lo2, &hi2}) std::swap((*v)[a], (*v)[b]);
  }
};

SortKeys Collect(CardList& list) {
  SortKeys k;
  k.node.reserve(static_cast<std::size_t>(list.count));
  for (persone* p = list.beg.get(); p; p = p->next.get()) k.node.push_back(p);
  for (auto* v : {&k.lo, &k.hi, &k.lo2, &k.hi2}) v->resize(k.node.size());
  return k;
}

// The selection sort over the keys; tail(c, m) decides "c ranks below m" when
// both keys tie. Every exchange is made on the records as it happens.
template <class Tail>
void Select(SortKeys& k, Tail tail) {
  const std::size_t n = k.node.size();
  for (std::size_t first = 0; first + 1 < n; ++first) {
    std::size_t min = first;
    std::uint64_t min_lo = k.lo[first], min_lo2 = k.lo2[first];
    for (std::size_t c = first + 1; c < n; ++c) {
      const std::uint64_t h = k.hi[c];
      if (h <= min_lo) [[unlikely]] {
        const std::uint64_t h2 = k.hi2[c];
        if (h < min_lo || h2 < min_lo2 || (h2 == min_lo2 && tail(k.node[c], k.node[min]))) {
          min = c;
          min_lo = k.lo[c];
          min_lo2 = k.lo2[c];
        }
      }
    }
    if (min != first) {
      exchange(k.node[min], k.node[first]);
      k.Swap(min, first);
    }
  }
}

// The same passes in O(log n) each, where "ranks below" is a strict weak
// order: the pass's scan then ends on the first of the smallest keys left,
// which a tournament tree over the positions names at its root (a tie goes
// to the lower position). Each exchange changes two leaves. less(a, b)
// compares the keys now at positions a and b.
template <class Less>
void Tournament(SortKeys& k, Less less) {
  const std::size_t n = k.node.size();
  std::size_t size = 1;
  while (size < n) size <<= 1;
  constexpr std::uint32_t kNone = UINT32_MAX;  // a position already placed
  std::vector<std::uint32_t> tree(2 * size, kNone);
  const auto winner = [&](std::uint32_t a, std::uint32_t b) {
    if (a == kNone) return b;
    if (b == kNone) return a;
    if (less(b, a)) return b;
    if (less(a, b)) return a;
    return std::min(a, b);
  };
  for (std::size_t i = 0; i < n; ++i) tree[size + i] = static_cast<std::uint32_t>(i);
  for (std::size_t i = size - 1; i >= 1; --i) tree[i] = winner(tree[2 * i], tree[2 * i + 1]);
  const auto update = [&](std::size_t pos, std::uint32_t leaf) {
    std::size_t i = size + pos;
    tree[i] = leaf;
    for (i >>= 1; i >= 1; i >>= 1) tree[i] = winner(tree[2 * i], tree[2 * i + 1]);
  };
  for (std::size_t first = 0; first + 1 < n; ++first) {
    const std::size_t min = tree[1];
    if (min != first) {
      exchange(k.node[min], k.node[first]);
      k.Swap(min, first);
      update(min, static_cast<std::uint32_t>(min));  // it holds what stood in front
    }
    update(first, kNone);
  }
}

bool Sortable(const CardList& list) { return list.count != 0 && list.beg.get() != list.end; }

// Bytes as signed values, the shorter text first when one begins the other.
bool LexLess(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  if (*a == '\0') return *b != '\0';
  if (*b == '\0') return false;
  return static_cast<signed char>(*a) < static_cast<signed char>(*b);
}

// Equal packed keys leave only the bytes from 14 on to decide, and only when
// both texts go on that far (otherwise equal keys are equal texts).
const char* Tail(const persone& p, Field f) {
  const char* s = FieldOf(p, f);
  return strnlen(s, 2 * kKeyChars) == 2 * kKeyChars ? s + 2 * kKeyChars : nullptr;
}

// Whether some text is a proper prefix of another among them (the empty
// text is one of every other). Only then does compare() rank unequal texts
// equal and fail to be a strict weak order. In sorted order such a prefix
// stands right before a text it begins.
bool HasPrefixPair(const SortKeys& k, Field f) {
  std::vector<std::uint32_t> order(k.node.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (k.lo[a] != k.lo[b]) return k.lo[a] < k.lo[b];
    if (k.lo2[a] != k.lo2[b]) return k.lo2[a] < k.lo2[b];
    const char* ta = Tail(*k.node[a], f);
    return ta && LexLess(ta, Tail(*k.node[b], f));
  });
  for (std::size_t i = 1; i < order.size(); ++i) {
    const char* a = FieldOf(*k.node[order[i - 1]], f);
    const char* b = FieldOf(*k.node[order[i]], f);
    const std::size_t la = std::strlen(a);
    if (la < std::strlen(b) && std::memcmp(a, b, la) == 0) return true;
  }
  return false;
}

void SortByText(CardList& list, Field f) {
  if (!Sortable(list)) return;
  SortKeys k = Collect(list);
  for (std::size_t i = 0; i < k.node.size(); ++i) {
    const char* s = FieldOf(*k.node[i], f);
    TextKeys(s, k.lo[i], k.hi[i]);
    // The second key is read only when the first 7 bytes are all there.
    if (strnlen(s, kKeyChars) == kKeyChars) TextKeys(s + kKeyChars, k.lo2[i], k.hi2[i]);
  }
  const auto tail = [f](const persone* c, const persone* m) {
    return compare(FieldOf(*c, f) + 2 * kKeyChars, FieldOf(*m, f) + 2 * kKeyChars) == -1;
  };
  if (HasPrefixPair(k, f)) {
    Select(k, tail);
  } else {
    // No text begins another: compare() is plain lexicographic order here.
    Tournament(k, [&](std::size_t a, std::size_t b) {
      if (k.lo[a] != k.lo[b]) return k.lo[a] < k.lo[b];
      if (k.lo2[a] != k.lo2[b]) return k.lo2[a] < k.lo2[b];
      const char* ta = Tail(*k.node[a], f);
      return ta && compare(ta, Tail(*k.node[b], f)) == -1;
    });
  }
  list.cur = list.end;
}

}  // namespace

void SortByName(CardList& list) { SortByText(list, Field::kName); }
void SortByDolgn(CardList& list) { SortByText(list, Field::kDolgn); }
void SortByAdres(CardList& list) { SortByText(list, Field::kAdres); }

void SortByDate(CardList& list) {
  if (!Sortable(list)) return;
  SortKeys k = Collect(list);
  for (std::size_t i = 0; i < k.node.size(); ++i) {
    const persone& p = *k.node[i];
    k.lo[i] = k.hi[i] = (static_cast<std::uint64_t>(p.yy + 32768) << 32) |
                        (static_cast<std::uint64_t>(p.mm + 32768) << 16) |
                        static_cast<std::uint64_t>(p.dd + 32768);
  }
  // Year, month, day as one number: a total order.
  Tournament(k, [&](std::size_t a, std::size_t b) { return k.lo[a] < k.lo[b]; });
  list.cur = list.end;
}
