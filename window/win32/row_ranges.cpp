/*
 * Keeps a row set as a std::map from each range's first row to its last, so upper_bound finds the
 * one range that could hold a given row.
 */
#include "row_ranges.h"

#include <algorithm>
#include <iterator>

namespace tavrel {

void RowRanges::Set(std::size_t first, std::size_t last) {
  ranges_.clear();
  ranges_.emplace(first, last);
}

void RowRanges::Add(std::size_t first, std::size_t last) {
  // For example, with {2-4, 8-9}, Add(5, 7) merges with 2-4, which touches 5, and with 8-9, which
  // touches 7, leaving the single range 2-9.
  auto it = ranges_.upper_bound(first);
  // A range starting before `first` that reaches it, or ends just before it.
  if (it != ranges_.begin() && std::prev(it)->second + 1 >= first) --it;
  // Every range it overlaps or touches becomes part of it.
  while (it != ranges_.end() && it->first <= last + 1) {
    first = std::min(first, it->first);
    last = std::max(last, it->second);
    it = ranges_.erase(it);
  }
  ranges_.emplace(first, last);
}

void RowRanges::Toggle(std::size_t row) {
  auto it = ranges_.upper_bound(row);
  if (it == ranges_.begin() || std::prev(it)->second < row) {
    Add(row, row);
    return;
  }
  --it;
  const auto [first, last] = *it;
  ranges_.erase(it);
  // Taking a row out of a range splits it: toggling 5 in 3-8 leaves 3-4 and 6-8.
  if (first < row) ranges_.emplace(first, row - 1);
  if (row < last) ranges_.emplace(row + 1, last);
}

bool RowRanges::Contains(std::size_t row) const {
  auto it = ranges_.upper_bound(row);
  return it != ranges_.begin() && std::prev(it)->second >= row;
}

std::size_t RowRanges::Count() const {
  std::size_t n = 0;
  for (const auto& [first, last] : ranges_) n += last - first + 1;
  return n;
}

std::optional<std::size_t> RowRanges::FirstFrom(std::size_t row) const {
  auto it = ranges_.upper_bound(row);
  // A row inside a range is its own answer; otherwise the answer is the next range's first row.
  if (it != ranges_.begin() && std::prev(it)->second >= row) return row;
  if (it == ranges_.end()) return std::nullopt;
  return it->first;
}

}  // namespace tavrel
