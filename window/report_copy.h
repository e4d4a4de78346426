// Copying selected rows of a report, in both front ends: the text is made a
// slice at a time between the window's events, so a copy of a million rows
// never holds the window's thread for long.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "native.h"
#include "run_report.h"

namespace tavrel {

class ReportCopy {
 public:
  // About this many rows make a slice: a few milliseconds of work.
  static constexpr std::size_t kSliceRows = 32'768;
  // Each range's first and last row, both included: in order, apart.
  using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

  ReportCopy(std::shared_ptr<const RunReport> report, Ranges ranges);

  // Appends the next slice of lines, each ended by CR LF, to `text`; true
  // once every row is in.
  bool Step(NativeString& text);
  // Every row at once, for a copy that fits in a slice.
  NativeString All();
  // Rows in all the ranges.
  std::size_t Rows() const { return rows_; }

 private:
  std::shared_ptr<const RunReport> report_;
  Ranges ranges_;
  std::size_t range_ = 0;  // the range the next slice starts in
  std::size_t next_ = 0;   // the row it starts at
  std::size_t rows_ = 0;   // rows in all the ranges
};

}  // namespace tavrel
