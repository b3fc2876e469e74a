#include "core/sort.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <functional>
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
  for (const FieldDef& f : kFields) {
    if (!f.IsDate()) {
      std::swap_ranges(f.text(*e1), f.text(*e1) + f.size, f.text(*e2));
      continue;
    }
    std::swap(e1->dd, e2->dd);
    std::swap(e1->mm, e2->mm);
    std::swap(e1->yy, e2->yy);
  }
}

static_assert(std::endian::native == std::endian::little);
TextKey KeyOf(const char* field, std::size_t size) {
  const std::size_t len = strnlen(field, size - 1);
  TextKey k{};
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
int Order(const TextKey& a, const TextKey& b, bool* begins) {
  for (int j = 0; j < TextKey::kWords; ++j) {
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

namespace {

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

// Where some text begins another, compare() is an interval order: with the
// distinct texts ranked (a text before the texts it begins) and hi(t) the
// rank of the last text that t begins, "a ranks below b" is hi(a) < lo(b).
// The intervals nest like the texts' prefixes, so they form a forest. A
// pass of the selection sort, from `first`, then ends where this descent
// ends, without scanning: take the smallest rank x left; among the records
// left whose ranks lie in [x, hi(x)] take the one standing first; if its
// text is x's, that is the pass's minimum, else go on with (x, hi(x)]. (The
// scan reaches that group at its first record, since every record outside
// it ranks above all of it, and then never leaves it; x's own text ranks
// equal to all of the group and so is passed over, unless the scan began
// there.) The texts are at most 29 bytes, so the descent is at most 29
// levels; each level asks a min-tree over the ranks, whose leaf is the first
// position of that rank's records still left (a heap of positions each).
class PrefixPasses {
 public:
  PrefixPasses(const std::vector<std::uint32_t>& rank_at, const std::vector<std::uint32_t>& hi)
      : rank_at_(rank_at), hi_(hi), ranks_(static_cast<std::uint32_t>(hi.size())) {
    const std::size_t n = rank_at.size();
    while (leaves_ < ranks_) leaves_ *= 2;
    tree_.assign(2 * leaves_, kNone);
    // Each rank's positions in one pool, as a min-heap in its own slice.
    start_.assign(ranks_ + 1, 0);
    for (const std::uint32_t r : rank_at) ++start_[r + 1];
    for (std::uint32_t r = 0; r < ranks_; ++r) start_[r + 1] += start_[r];
    size_.assign(ranks_, 0);
    pool_.resize(n);
    for (std::uint32_t p = 0; p < n; ++p) pool_[start_[rank_at[p]] + size_[rank_at[p]]++] = p;  // ascending: a heap
    for (std::uint32_t r = 0; r < ranks_; ++r) tree_[leaves_ + r] = pool_[start_[r]];
    for (std::size_t i = leaves_ - 1; i > 0; --i) tree_[i] = std::min(tree_[2 * i], tree_[2 * i + 1]);
  }

  // The position where the pass from `first` finds its minimum.
  std::uint32_t Minimum() const {
    // Below the top, the ranks (x, hi(x)] hold a record (the one found
    // first), so the smallest rank left after x lies among them.
    for (std::uint32_t lo = 0;;) {
      const std::uint32_t x = FirstLeft(lo);
      const std::uint32_t p = FirstPosition(x, hi_[x]);
      if (rank_at_[p] == x) return p;
      lo = x + 1;
    }
  }

  // The pass put the record from `min` at `first`, and the one from `first`
  // at `min`; `first` is done.
  void Exchanged(std::uint32_t first, std::uint32_t min) {
    const std::uint32_t placed = rank_at_[min];
    Pop(placed);
    if (min == first) return;
    const std::uint32_t moved = rank_at_[first];
    Pop(moved);
    Push(moved, min);
    rank_at_[min] = moved;
  }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  std::uint32_t* Heap(std::uint32_t r) { return pool_.data() + start_[r]; }
  void Pop(std::uint32_t r) {
    std::pop_heap(Heap(r), Heap(r) + size_[r]--, std::greater<>());
    Leaf(r, size_[r] ? Heap(r)[0] : kNone);
  }
  void Push(std::uint32_t r, std::uint32_t pos) {
    Heap(r)[size_[r]++] = pos;
    std::push_heap(Heap(r), Heap(r) + size_[r], std::greater<>());
    Leaf(r, Heap(r)[0]);
  }
  void Leaf(std::uint32_t r, std::uint32_t pos) {
    std::size_t i = leaves_ + r;
    tree_[i] = pos;
    for (i /= 2; i > 0; i /= 2) tree_[i] = std::min(tree_[2 * i], tree_[2 * i + 1]);
  }
  // The smallest rank from lo on that has records left (there is one).
  std::uint32_t FirstLeft(std::uint32_t lo) const {
    std::size_t i = leaves_ + lo;
    if (tree_[i] != kNone) return lo;
    // Up while the node is a right child or its right sibling is empty,
    // then down to the leftmost leaf with records.
    for (; i > 1; i /= 2)
      if (i % 2 == 0 && tree_[i + 1] != kNone) {
        ++i;
        break;
      }
    while (i < leaves_) i = tree_[2 * i] != kNone ? 2 * i : 2 * i + 1;
    return static_cast<std::uint32_t>(i - leaves_);
  }
  // The first position among the records of ranks lo..hi.
  std::uint32_t FirstPosition(std::uint32_t lo, std::uint32_t hi) const {
    std::uint32_t best = kNone;
    for (std::size_t l = leaves_ + lo, r = leaves_ + hi + 1; l < r; l /= 2, r /= 2) {
      if (l & 1) best = std::min(best, tree_[l++]);
      if (r & 1) best = std::min(best, tree_[--r]);
    }
    return best;
  }

  std::vector<std::uint32_t> rank_at_;  // position -> rank of the record there
  const std::vector<std::uint32_t>& hi_;
  std::uint32_t ranks_;
  std::size_t leaves_ = 1;
  std::vector<std::uint32_t> tree_, start_, size_, pool_;
};

// The passes over texts of which some begin others. `order` holds the
// positions sorted by text, a text right before those it begins.
void PlaceByPrefixes(const std::vector<persone*>& node, const TextKey* key, const std::vector<std::uint32_t>& order) {
  const std::size_t n = node.size();
  std::vector<std::uint32_t> rank_at(n), hi;
  std::vector<std::uint32_t> open;  // ranks whose text begins the current one
  for (std::size_t i = 0; i < n; ++i) {
    bool begins = false;
    if (i == 0 || Order(key[order[i - 1]], key[order[i]], &begins) != 0) {
      const auto r = static_cast<std::uint32_t>(hi.size());
      // Texts that do not begin this one have seen the last text they begin.
      while (!open.empty()) {
        bool prefix = false;
        const TextKey& top = key[order[hi[open.back()]]];
        if (Order(top, key[order[i]], &prefix) < 0 && prefix) break;
        hi[open.back()] = r - 1;
        open.pop_back();
      }
      open.push_back(r);
      hi.push_back(static_cast<std::uint32_t>(i));  // for now: where the rank's text stands in `order`
    }
    rank_at[order[i]] = static_cast<std::uint32_t>(hi.size() - 1);
  }
  for (const std::uint32_t r : open) hi[r] = static_cast<std::uint32_t>(hi.size() - 1);
  PrefixPasses passes(rank_at, hi);
  for (std::uint32_t first = 0; first + 1 < n; ++first) {
    const std::uint32_t min = passes.Minimum();
    if (min != first) exchange(node[min], node[first]);
    passes.Exchanged(first, min);
  }
}

// The texts of a field in order, so that equal texts stand side by side and
// a text that begins another stands right before one it begins.
struct Presorted {
  std::unique_ptr<TextKey[]> key;      // by position
  std::vector<std::uint32_t> order;    // positions in text order
  std::vector<std::uint32_t> ends;     // where each run of equal texts ends, while none begins another
  bool prefixes = false;               // some text begins another
};

Presorted Presort(const std::vector<persone*>& node, Field f) {
  const std::size_t n = node.size();
  Presorted p;
  p.key = std::make_unique_for_overwrite<TextKey[]>(n);  // every one written below
  TextKey* key = p.key.get();
  for (std::size_t i = 0; i < n; ++i) key[i] = KeyOf(TextOf(*node[i], f), Def(f).size);
  // One sort of plain pairs, the first 8 bytes and the next 6 with the
  // position in the low 15 bits, then each run of equal leading bytes by
  // the whole text.
  static_assert(kMaxRecords < (1 << 15));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> lead(n);
  for (std::size_t i = 0; i < n; ++i) lead[i] = {key[i].w[0], (key[i].w[1] >> 16) << 15 | i};
  std::sort(lead.begin(), lead.end());
  p.order.resize(n);
  for (std::size_t i = 0; i < n; ++i) p.order[i] = static_cast<std::uint32_t>(lead[i].second & 0x7FFF);
  const auto same_lead = [&](std::size_t a, std::size_t b) {
    return lead[a].first == lead[b].first && lead[a].second >> 15 == lead[b].second >> 15;
  };
  for (std::size_t b = 0, e; b < n; b = e) {
    for (e = b + 1; e < n && same_lead(e, b); ++e) {
    }
    if (e - b > 1)
      std::sort(p.order.begin() + static_cast<std::ptrdiff_t>(b), p.order.begin() + static_cast<std::ptrdiff_t>(e),
                [&](std::uint32_t x, std::uint32_t y) { return Order(key[x], key[y]) < 0; });
  }
  for (std::size_t i = 0; i + 1 < n && !p.prefixes; ++i) {
    bool begins = false;
    if (Order(key[p.order[i]], key[p.order[i + 1]], &begins) == 0) continue;
    p.ends.push_back(static_cast<std::uint32_t>(i + 1));
    p.prefixes = begins;
  }
  p.ends.push_back(static_cast<std::uint32_t>(n));
  return p;
}

void SortByText(CardList& list, Field f) {
  if (!Sortable(list)) return;
  const std::vector<persone*>& node = list.ById();  // loads in parallel, not link by link
  Presorted p = Presort(node, f);
  if (p.prefixes)
    PlaceByPrefixes(node, p.key.get(), p.order);
  else
    PlaceByGroups(node, p.order, p.ends);
  list.cur = list.end;
}

}  // namespace

std::uint64_t DateKeyOf(const persone& p) {
  return (static_cast<std::uint64_t>(p.yy + 32768) << 32) | (static_cast<std::uint64_t>(p.mm + 32768) << 16) |
         static_cast<std::uint64_t>(p.dd + 32768);
}

bool SomeTextBeginsAnother(const CardList& list, Field f) { return Presort(list.ById(), f).prefixes; }

void SortBy(CardList& list, Field f) {
  if (Def(f).IsDate()) SortByDate(list);
  else SortByText(list, f);
}

void SortByName(CardList& list) { SortByText(list, Field::kName); }
void SortByDolgn(CardList& list) { SortByText(list, Field::kDolgn); }
void SortByAdres(CardList& list) { SortByText(list, Field::kAdres); }

void SortByDate(CardList& list) {
  if (!Sortable(list)) return;
  const std::vector<persone*>& node = list.ById();
  const std::size_t n = node.size();
  // The date, a total order in 48 bits, with the position in the low 15
  // bits: one plain integer sort.
  std::vector<std::uint64_t> key(n);
  for (std::size_t i = 0; i < n; ++i) key[i] = DateKeyOf(*node[i]) << 15 | i;
  std::sort(key.begin(), key.end());
  std::vector<std::uint32_t> order(n), ends;
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = static_cast<std::uint32_t>(key[i] & 0x7FFF);
    if (i + 1 == n || key[i] >> 15 != key[i + 1] >> 15) ends.push_back(static_cast<std::uint32_t>(i + 1));
  }
  PlaceByGroups(node, order, ends);
  list.cur = list.end;
}
