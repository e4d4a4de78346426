// A run's report as it is kept: lines made one by one (the rows a window
// shows, the rows copied) are the whole report's, and so are the pieces an
// output is written in.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "run_report.h"

namespace tavrel::test {
namespace {

StripResult Outcome(StripResult::Outcome outcome, Status status = {}) {
  return {outcome, status, {}, {}};
}

// A walked tree of a few thousand files in nested folders, a dropped file, a
// failure with a leftover named, and an empty dropped path (no line).
class Report : public testing::Test {
 protected:
  void SetUp() override {
    const std::uint32_t root = report.AddRoot("/drop/tree");  // the walk adds the separator
    const std::uint32_t sub = report.AddFolder(root, "子 folder");
    const std::uint32_t odd = report.AddFolder(sub, "back\\slash\n");
    for (int i = 0; i < 3000; ++i) report.AddWalked(i % 2 ? sub : odd, "f" + std::to_string(i), 0);
    report.AddDropped("/elsewhere/dropped.txt", "dropped.txt", 0);
    report.AddFailure("", {Reason::kNotFound});
    // Fewer characters than the line of the leftover, but wider on screen.
    std::string wide = "/drop/tree/";
    for (int i = 0; i < 30; ++i) wide += "宽";
    report.AddFailure(wide, {Reason::kCannotList});
    report.AddWalked(root, "last", 0);
    for (std::size_t i = 0; i < report.Entries().size(); ++i) {
      const Status failed = report.Entries()[i].status;
      report.Settle(i, failed.ok() ? Outcome(i % 10 ? StripResult::Outcome::kUnchanged
                                                    : StripResult::Outcome::kStripped)
                                   : Outcome(StripResult::Outcome::kFailed, failed));
    }
    StripResult leftover = Outcome(StripResult::Outcome::kFailed, {Reason::kDiskFull});
    leftover.leftover = ".dropped.txt.tavrel-1";
    report.Settle(3000, leftover);
  }

  RunReport report;
};

TEST_F(Report, LinesOneByOneAreTheWholeReport) {
  ASSERT_EQ(report.Rows(), 3003u) << "the empty path has no line";
  std::string lines;
  for (std::size_t row = 0; row < report.Rows(); ++row) lines += report.Line(row);
  EXPECT_EQ(lines, report.Text());
  EXPECT_EQ(report.Line(0), "[√] /drop/tree/子 folder/back\\\\slash\\n/f0\r\n");
  EXPECT_EQ(report.Line(1), "[×] /drop/tree/子 folder/f1\r\n");
  EXPECT_EQ(
      report.Line(3000),
      "[×] /elsewhere/dropped.txt（磁盘空间不足；新文件未能删除：.dropped.txt.tavrel-1）\r\n");
  EXPECT_EQ(report.Line(3002), "[×] /drop/tree/last\r\n");
  EXPECT_EQ(report.FolderOf(0), "/drop/tree/子 folder/back\\slash\n/") << "progress: as it is";
}

TEST_F(Report, IsWrittenInPiecesEndingAtLineEnds) {
  std::vector<std::string> pieces;
  EXPECT_TRUE(report.Write([&](NativeView piece) {
    pieces.emplace_back(piece);
    return true;
  }));
  std::string whole;
  for (const std::string& piece : pieces) {
    EXPECT_TRUE(piece.ends_with("\r\n"));
    whole += piece;
  }
  EXPECT_GT(pieces.size(), 1u);
  EXPECT_EQ(whole, report.Text());

  int calls = 0;
  EXPECT_FALSE(report.Write([&](NativeView) { return ++calls, false; }));
  EXPECT_EQ(calls, 1) << "a refused piece ends the writing";
}

TEST_F(Report, RowsFromOneToAnotherAreWrittenAsTheirLines) {
  // Across folders and the entry without a line, from either end.
  for (const auto& [first, last] : {std::pair<std::size_t, std::size_t>{0, 0},
                                    {1, 2},
                                    {2500, 3002},
                                    {2999, 3001},
                                    {3002, 3002},
                                    {0, report.Rows() - 1}}) {
    std::string lines;
    for (std::size_t row = first; row <= last; ++row) lines += report.Line(row);
    std::string written;
    EXPECT_TRUE(report.Write(first, last, [&](NativeView piece) {
      written += piece;
      return true;
    }));
    EXPECT_EQ(written, lines) << first << " to " << last;
  }
}

TEST_F(Report, FindsTheWidestRowCountingChineseDouble) {
  report.Measure();
  EXPECT_EQ(report.WidestRow(), 3001u) << report.Line(report.WidestRow());
}

}  // namespace
}  // namespace tavrel::test
