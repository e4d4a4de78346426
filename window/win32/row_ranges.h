// A set of rows kept as sorted, disjoint ranges: selecting a million rows is
// one range, not a million marks.
#pragma once

#include <cstddef>
#include <map>
#include <optional>

namespace tavrel {

class RowRanges {
 public:
  // Each range is first -> last, both included; ranges neither overlap nor touch.
  using Map = std::map<std::size_t, std::size_t>;

  void Clear() { ranges_.clear(); }
  bool Empty() const { return ranges_.empty(); }
  // Only the rows `first` to `last`.
  void Set(std::size_t first, std::size_t last);
  // The rows `first` to `last` besides those already in.
  void Add(std::size_t first, std::size_t last);
  // Takes `row` out where it is in, else puts it in.
  void Toggle(std::size_t row);
  bool Contains(std::size_t row) const;
  // How many rows are in.
  std::size_t Count() const;
  // The first row in at `row` or after it.
  std::optional<std::size_t> FirstFrom(std::size_t row) const;
  const Map& Ranges() const { return ranges_; }

 private:
  Map ranges_;
};

}  // namespace tavrel
