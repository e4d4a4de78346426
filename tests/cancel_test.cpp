// A run asked to stop at any point: every file is original or exactly
// stripped, no new file is left, and the report claims nothing that was not
// done: a stripped file keeps its line, a file not reached says so.
#include <gtest/gtest.h>

#include "drop_worker.h"
#include "faulty_file_services.h"
#include "sandbox.h"

namespace tavrel::test {
namespace {

struct CancelCase {
  const char* phase;
  const char* op;  // the stop is asked for just before the n-th call of this
  int nth;
};

void PrintTo(const CancelCase& c, std::ostream* os) {
  *os << c.phase;
}

class Cancel : public testing::TestWithParam<CancelCase> {};

TEST_P(Cancel, LeavesEveryFileWholeAndTheReportHonest) {
  const CancelCase& c = GetParam();
  Sandbox box;
  std::vector<std::string> marked;
  for (int i = 0; i < 40; ++i) {
    const std::string rel = "t/d" + std::to_string(i % 4) + "/f" + std::to_string(i);
    box.Write(rel, (i % 3 ? kMark : "") + rel);
    if (i % 3) marked.push_back(rel);
  }
  const std::string big = box.Write("t/big", kMark + std::string(40 << 20, 'b'));

  FaultyFileServices faulty;
  RunControl control;
  int calls = 0;
  faulty.before = [&](const std::string& op) {
    if (op == c.op && ++calls == c.nth) control.RequestStop();
  };
  DropRun run(faulty, &control);
  TextBox report;
  run.HandleDrop(PathDrop({box.Path("t")}), report);
  ASSERT_TRUE(control.StopRequested()) << "the run ended before the stop";

  const auto lines = [&] {
    std::vector<std::string> out;
    for (size_t at = 0, end; (end = report.text.find("\r\n", at)) != std::string::npos;
         at = end + 2) {
      out.push_back(report.text.substr(at, end - at));
    }
    return out;
  }();
  const RunCounts counts = control.Counts();
  int cancelled = 0;
  for (const std::string& rel : marked) {
    const std::string path = box.Path(rel);
    const std::string now = box.Read(rel);
    ASSERT_TRUE(now == rel || now == kMark + rel) << rel;
    const bool stripped = now == rel;
    std::string line = stripped ? Stripped(path) : Failed(path, "已取消");
    line.resize(line.size() - 2);  // without its CR LF
    const bool has_line = std::find(lines.begin(), lines.end(), line) != lines.end();
    const bool never_listed = report.text.find(path + "\r\n") == std::string::npos &&
                              report.text.find(path + "（") == std::string::npos;
    // A folder not walked has one line of its own instead of its files'.
    EXPECT_TRUE(has_line || (!stripped && never_listed)) << rel << "\n" << report.text;
    if (!stripped && has_line) ++cancelled;
  }
  const std::string big_now = box.Read("t/big");
  EXPECT_TRUE(big_now.size() == (40u << 20) + 3 || big_now.size() == 40u << 20);
  EXPECT_EQ(box.AllNames().size(), 40u + 1 + 5) << "no new file was left";
  EXPECT_EQ(counts.examined + counts.cancelled, counts.total);
  EXPECT_GT(counts.cancelled, 0u);
  std::printf("%s: %d of %zu marked files not reached, %zu stripped\n", c.phase, cancelled,
              marked.size(), counts.stripped);
}

INSTANTIATE_TEST_SUITE_P(AtEveryPhase, Cancel,
                         testing::Values(CancelCase{"WhileCollecting", "OpenSubfolder", 2},
                                         CancelCase{"WhileChecking", "Open", 5},
                                         CancelCase{"InTheMiddleOfALargeCopy", "Copy", 1},
                                         CancelCase{"BetweenReplaces", "Replace", 3}),
                         [](const auto& p) { return std::string(p.param.phase); });

TEST(DropWorker, RunsOnItsOwnThreadAndStopsWhenAsked) {
  Sandbox box;
  for (int i = 0; i < 2000; ++i) box.Write("t/f" + std::to_string(i), kMark + "x");
  const auto fs = MakePlatformFileServices();
  DropWorker worker(*fs);
  TextBox report;
  std::atomic<bool> finished{false};
  ASSERT_TRUE(worker.Start(PathDrop({box.Path("t")}), report, [&] { finished = true; }));
  EXPECT_FALSE(worker.Start(PathDrop({box.Path("t")}), report, {})) << "one run at a time";
  worker.Stop();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(worker.Busy());
  const RunCounts counts = worker.Counts();
  EXPECT_TRUE(counts.finished);
  EXPECT_EQ(counts.examined + counts.cancelled, counts.total);
  EXPECT_EQ(report.replaced, 1);
  EXPECT_EQ(box.AllNames().size(), 2001u);
}

}  // namespace
}  // namespace tavrel::test
