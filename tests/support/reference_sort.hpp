// The one reference sort of the tests: a selection sort as the program's
// sorts are stated, written apart from the program's code. Each pass takes
// the earliest of the smallest elements from the rest and exchanges it to
// the front of the rest.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

template <class T, class Less, class Exchange>
void SelectionSort(std::vector<T>& items, Less less, Exchange exchange) {
  for (std::size_t first = 0; first + 1 < items.size(); ++first) {
    std::size_t min = first;
    for (std::size_t cur = first + 1; cur < items.size(); ++cur)
      if (less(items[cur], items[min])) min = cur;
    if (min != first) exchange(items[first], items[min]);
  }
}

template <class T, class Less>
void SelectionSort(std::vector<T>& items, Less less) {
  SelectionSort(items, less, [](T& a, T& b) { std::swap(a, b); });
}

// Texts compared as the program compares names: byte by byte as signed
// chars, over the shorter length only, so that a text that begins another
// ranks equal to it.
inline bool BelowBySignedBytes(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) return static_cast<signed char>(a[i]) < static_cast<signed char>(b[i]);
  return false;
}
