/*
 * Turns row ranges of a report into text, a slice of at most kSliceRows rows per Step. The
 * constructor trims the ranges to the report and counts their rows; Step carries on from range_
 * and next_; All calls Step until every range is in.
 */
#include "report_copy.h"

#include <algorithm>

namespace tavrel {

ReportCopy::ReportCopy(std::shared_ptr<const RunReport> report, Ranges ranges)
    : report_(std::move(report)), ranges_(std::move(ranges)) {
  const std::size_t rows = report_ ? report_->Rows() : 0;
  // Rows past the report's end are not there to copy.
  std::erase_if(ranges_, [&](const auto& range) { return range.first >= rows; });
  for (auto& range : ranges_) {
    // Cannot underflow: with no rows, every range was erased above. With 10 rows, (8, 20) becomes
    // (8, 9) and adds 2.
    range.second = std::min(range.second, rows - 1);
    rows_ += range.second - range.first + 1;
  }
  if (!ranges_.empty()) next_ = ranges_.front().first;
}

bool ReportCopy::Step(NativeString& text) {
  std::size_t room = kSliceRows;
  while (range_ < ranges_.size() && room > 0) {
    // A slice may cross ranges until room runs out: with next_ 0 and range (0, 99999), the first
    // slice is rows 0 to 32767.
    const std::size_t last = std::min(ranges_[range_].second, next_ + room - 1);
    report_->Write(next_, last, [&](NativeView piece) {
      text += piece;
      return true;
    });
    room -= last - next_ + 1;
    if (last < ranges_[range_].second) {
      next_ = last + 1;
    } else if (++range_ < ranges_.size()) {
      next_ = ranges_[range_].first;
    }
  }
  return range_ == ranges_.size();
}

NativeString ReportCopy::All() {
  NativeString text;
  while (!Step(text)) {
  }
  return text;
}

}  // namespace tavrel
