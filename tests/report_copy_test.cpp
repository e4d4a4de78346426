// Copying selected rows of a report a slice at a time: the slices together are
// exactly the rows' lines, in order, and no slice makes more than its share.
#include <gtest/gtest.h>

#include "made_report.h"
#include "report_copy.h"

namespace tavrel::test {
namespace {

// Counts only CRLF pairs, searching again just past each one found, so a lone CR or LF adds
// nothing; the loop uses this to measure what a single Step appended.
std::size_t LinesIn(const NativeString& text) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != NativeString::npos; at += 2) ++n;
  return n;
}

TEST(ReportCopy, SlicesMakeExactlyTheSelectedRowsLinesInOrder) {
  // Three full slices plus 100 rows, so copying every row takes four steps and the last one is
  // short.
  constexpr std::size_t kRows = 3 * ReportCopy::kSliceRows + 100;
  const std::shared_ptr<const RunReport> report = MadeReport(kRows);
  const struct {
    const char* what;
    ReportCopy::Ranges ranges;
  } cases[] = {
      {"one row", {{7, 7}}},
      {"every row", {{0, kRows - 1}}},
      {"ranges across slices",
       {{0, 0}, {5, ReportCopy::kSliceRows + 3}, {2 * ReportCopy::kSliceRows, kRows - 2}}},
      {"ranges past the end are cut", {{kRows - 2, kRows + 50}, {kRows + 100, kRows + 200}}},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NativeString expected;
    std::size_t rows = 0;
    for (const auto& [first, last] : c.ranges) {
      // The reference stops at kRows, so a range running past the end keeps only existing rows,
      // and {kRows + 100, kRows + 200} adds none.
      for (std::size_t row = first; row <= last && row < kRows; ++row, ++rows) {
        expected += report->Line(row);
      }
    }
    ReportCopy copy(report, c.ranges);
    EXPECT_EQ(copy.Rows(), rows);
    NativeString text;
    std::size_t slices = 0;
    // Each Step is counted, including the one that returns true; the assert bounds the loop, so a
    // copy that never finishes fails instead of hanging.
    for (bool whole = false; !whole; ++slices) {
      const std::size_t before = LinesIn(text);
      whole = copy.Step(text);
      EXPECT_LE(LinesIn(text) - before, ReportCopy::kSliceRows);
      ASSERT_LE(slices, kRows) << "never whole";
    }
    EXPECT_EQ(text, expected);
    // At least one step, since the loop always calls Step once; for every row, (3k + 100 + k - 1)
    // / k gives 4.
    EXPECT_EQ(slices, std::max<std::size_t>(
                          1, (rows + ReportCopy::kSliceRows - 1) / ReportCopy::kSliceRows));
    EXPECT_EQ(ReportCopy(report, c.ranges).All(), expected);
  }
}

}  // namespace
}  // namespace tavrel::test
