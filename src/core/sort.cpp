#include "core/sort.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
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

// Packs 7 bytes of s; true when all 7 are there (the text goes on).
bool TextKeys(const char* s, std::uint64_t& lo, std::uint64_t& hi) {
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
  return !ended;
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
  k.node = list.ById();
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

// The same passes without the scans, where "ranks below" is a strict weak
// order. Then each pass takes, of the records with the smallest key left,
// the one standing first, and an exchange never moves another record of
// that key (the record in front has a larger key, or the pass would take
// it). So once the records are grouped by key, smallest first, each group
// is placed in the order of where its records stand when its turn comes.
// `order` holds the positions grouped so, `ends` where each group ends.
void PlaceByGroups(const std::vector<persone*>& node, std::vector<std::uint32_t>& order,
                   const std::vector<std::uint32_t>& ends) {
  const std::size_t n = node.size();
  std::vector<std::uint32_t> pos_of(n), at(n);  // record (by first position) <-> where it stands now
  for (std::uint32_t i = 0; i < n; ++i) pos_of[i] = at[i] = i;
  std::uint32_t first = 0, begin = 0;
  for (const std::uint32_t end : ends) {
    if (end - begin > 1)
      std::sort(order.begin() + begin, order.begin() + end,
                [&](std::uint32_t a, std::uint32_t b) { return pos_of[a] < pos_of[b]; });
    for (std::uint32_t g = begin; g < end; ++g, ++first) {
      const std::uint32_t rec = order[g], min = pos_of[rec];
      if (min == first) continue;
      exchange(node[min], node[first]);
      const std::uint32_t front = at[first];
      at[first] = rec;
      pos_of[rec] = first;
      at[min] = front;
      pos_of[front] = min;
    }
    begin = end;
  }
}

bool Sortable(const CardList& list) { return list.count != 0 && list.beg.get() != list.end; }

// A whole text as four big-endian words of its bytes, each XOR 0x80 so that
// unsigned order is the signed order of the bytes, zero-padded, and its
// length. The padding ties only with byte 0x80, and then the shorter text is
// the one that ends there: comparing the words, then the lengths, is
// comparing the texts byte by byte, the shorter first where one begins the
// other.
constexpr int kWords = 4;
struct WholeKey {
  std::uint64_t w[kWords];
  std::uint32_t len;
};

static_assert(std::endian::native == std::endian::little);
WholeKey Whole(const char* field, std::size_t size) {
  const std::size_t len = strnlen(field, size - 1);
  WholeKey k{};
  for (std::size_t j = 0; 8 * j < len; ++j) {
    const std::size_t bytes = std::min<std::size_t>(8, len - 8 * j);
    std::uint64_t v = 0;
    std::memcpy(&v, field + 8 * j, bytes);  // into the low bytes: the first byte ends up highest
    const std::uint64_t there = bytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
    k.w[j] = __builtin_bswap64(v ^ (0x8080808080808080ull & there));
  }
  k.len = static_cast<std::uint32_t>(len);
  return k;
}

// -1, 0, 1 as the texts rank; for unequal ones, whether the lower one is a
// proper beginning of the other.
int Order(const WholeKey& a, const WholeKey& b, bool* begins) {
  for (int j = 0; j < kWords; ++j) {
    if (a.w[j] == b.w[j]) continue;
    const bool less = a.w[j] < b.w[j];
    if (begins) {
      const std::size_t differ = 8 * static_cast<std::size_t>(j) + (__builtin_clzll(a.w[j] ^ b.w[j]) / 8);
      *begins = differ >= (less ? a.len : b.len);  // the lower text had ended there
    }
    return less ? -1 : 1;
  }
  if (a.len == b.len) return 0;
  if (begins) *begins = true;
  return a.len < b.len ? -1 : 1;
}

std::size_t SizeOf(Field f) {
  switch (f) {
    case Field::kName: return sizeof persone::name;
    case Field::kDolgn: return sizeof persone::dolgn;
    case Field::kAdres: return sizeof persone::adres;
  }
  return sizeof persone::name;
}

void SortByText(CardList& list, Field f) {
  if (!Sortable(list)) return;
  const std::vector<persone*>& node = list.ById();  // loads in parallel, not link by link
  const std::size_t n = node.size();
  const auto key = std::make_unique_for_overwrite<WholeKey[]>(n);  // every one written below
  for (std::size_t i = 0; i < n; ++i) key[i] = Whole(FieldOf(*node[i], f), SizeOf(f));

  // The texts in order, so that equal texts stand side by side and a text
  // that begins another stands right before one it begins: one sort of
  // plain pairs, the first 8 bytes and the next 6 with the position in the
  // low 15 bits, then each run of equal leading bytes by the whole text.
  static_assert(kMaxRecords < (1 << 15));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> lead(n);
  for (std::size_t i = 0; i < n; ++i) lead[i] = {key[i].w[0], (key[i].w[1] >> 16) << 15 | i};
  std::sort(lead.begin(), lead.end());
  std::vector<std::uint32_t> order(n), ends;
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(lead[i].second & 0x7FFF);
  const auto same_lead = [&](std::size_t a, std::size_t b) {
    return lead[a].first == lead[b].first && lead[a].second >> 15 == lead[b].second >> 15;
  };
  for (std::size_t b = 0, e; b < n; b = e) {
    for (e = b + 1; e < n && same_lead(e, b); ++e) {
    }
    if (e - b > 1)
      std::sort(order.begin() + static_cast<std::ptrdiff_t>(b), order.begin() + static_cast<std::ptrdiff_t>(e),
                [&](std::uint32_t x, std::uint32_t y) { return Order(key[x], key[y], nullptr) < 0; });
  }
  bool prefixes = false;
  for (std::size_t i = 0; i + 1 < n && !prefixes; ++i) {
    bool begins = false;
    if (Order(key[order[i]], key[order[i + 1]], &begins) == 0) continue;
    ends.push_back(static_cast<std::uint32_t>(i + 1));
    prefixes = begins;
  }
  if (!prefixes) {
    ends.push_back(static_cast<std::uint32_t>(n));
    PlaceByGroups(node, order, ends);
    list.cur = list.end;
    return;
  }
  // compare() ranks a text equal to every text it begins, so equality is
  // not transitive and the scan's path decides: the passes as they are.
  SortKeys k = Collect(list);
  for (std::size_t i = 0; i < n; ++i) {
    const char* s = FieldOf(*k.node[i], f);
    // The second key is read only when the first 7 bytes are all there.
    if (TextKeys(s, k.lo[i], k.hi[i])) TextKeys(s + kKeyChars, k.lo2[i], k.hi2[i]);
  }
  Select(k, [f](const persone* c, const persone* m) {
    return compare(FieldOf(*c, f) + 2 * kKeyChars, FieldOf(*m, f) + 2 * kKeyChars) == -1;
  });
  list.cur = list.end;
}

}  // namespace

void SortByName(CardList& list) { SortByText(list, Field::kName); }
void SortByDolgn(CardList& list) { SortByText(list, Field::kDolgn); }
void SortByAdres(CardList& list) { SortByText(list, Field::kAdres); }

void SortByDate(CardList& list) {
  if (!Sortable(list)) return;
  const std::vector<persone*>& node = list.ById();
  const std::size_t n = node.size();
  // Year, month, day as one 48-bit number, a total order, with the position
  // in the low 15 bits: one plain integer sort.
  std::vector<std::uint64_t> key(n);
  for (std::size_t i = 0; i < n; ++i) {
    const persone& p = *node[i];
    const std::uint64_t date = (static_cast<std::uint64_t>(p.yy + 32768) << 32) |
                               (static_cast<std::uint64_t>(p.mm + 32768) << 16) |
                               static_cast<std::uint64_t>(p.dd + 32768);
    key[i] = date << 15 | i;
  }
  std::sort(key.begin(), key.end());
  std::vector<std::uint32_t> order(n), ends;
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = static_cast<std::uint32_t>(key[i] & 0x7FFF);
    if (i + 1 == n || key[i] >> 15 != key[i + 1] >> 15) ends.push_back(static_cast<std::uint32_t>(i + 1));
  }
  PlaceByGroups(node, order, ends);
  list.cur = list.end;
}
