// A run asked to stop at any point: every file is original or exactly
// stripped, no new file is left, and the report claims nothing that was not
// done: a stripped file keeps its line, a file not reached says so.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "drop_worker.h"
#include "faulty_file_services.h"
#include "sandbox.h"
#include "work_pool.h"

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
  EXPECT_EQ(counts.examined, counts.total) << "every entry's run is over, one way or another";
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

// File services whose opens of files pass one at a time up to a count, then
// wait at a gate the test opens only after it has asked the run to stop.
// Every open is counted by the name opened.
class OpenGate final : public ForwardingFileServices {
 public:
  explicit OpenGate(int free_opens,
                    std::unique_ptr<FileServices> inner = MakePlatformFileServices())
      : ForwardingFileServices(std::move(inner)), free_(free_opens) {}
  ~OpenGate() override { Release(); }

  Status Open(NativeHandle folder, NativeView name, NativeHandle& file, FileInfo& info) override {
    {
      std::unique_lock lock(mutex_);
      opened_.emplace_back(name);
      if (static_cast<int>(opened_.size()) > free_) {
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
      }
    }
    return ForwardingFileServices::Open(folder, name, file, info);
  }

  // Returns once an open waits at the gate.
  void WaitUntilHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_ > 0; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> Opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  const int free_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> opened_;
  int held_ = 0;
  bool open_ = false;
};

// A stop asked while checks are queued far ahead ends the run without them:
// no queued check opens its file once the stop is asked, the files it did not
// reach say so and are untouched, and entries the run already knew a reason
// for keep it.
TEST(DropWorker, RunsOnItsOwnThreadAndStopsWhenAsked) {
  constexpr int kFiles = 2000;
  constexpr int kFreeOpens = 40;
  Sandbox box;
  for (int i = 0; i < kFiles; ++i) box.Write("t/f" + std::to_string(i), kMark + "x");
  // After the files in the list: entries whose reason the walk already found.
  box.Mkdir("u/.git");
  box.Write("u/.a.tavrel-0123456789abcdef", "left behind");
  box.Mkdir("u/locked");
  box.Write("u/locked/f", kMark + "x");
  auto faulty = std::make_unique<FaultyFileServices>();
  faulty->FailOp("OpenSubfolder", {Reason::kAccessDenied}, "locked");
  OpenGate gate(kFreeOpens, std::move(faulty));

  DropWorker worker(gate);
  TextBox report;
  std::atomic<bool> finished{false};
  ASSERT_TRUE(worker.Start(PathDrop({box.Path("t"), box.Path("missing"), box.Path("u")}), report,
                           [&] { finished = true; }));
  EXPECT_FALSE(worker.Start(PathDrop({box.Path("t")}), report, {})) << "one run at a time";
  gate.WaitUntilHeld();
  worker.RequestStop();
  // Checks in the middle of an open end theirs; the queued ones must not start.
  const std::size_t opens_at_stop = gate.Opened().size();
  gate.Release();
  worker.Stop();

  EXPECT_TRUE(finished);
  EXPECT_FALSE(worker.Busy());
  const RunCounts counts = worker.Counts();
  EXPECT_TRUE(counts.finished);
  EXPECT_EQ(counts.examined, counts.total);
  EXPECT_EQ(report.replaced, 1);
  const std::vector<std::string> opened = gate.Opened();
  // Each check thread may have been between its look at the stop and its open.
  EXPECT_LE(opened.size(), opens_at_stop + CheckThreads());
  EXPECT_LE(opened.size(), static_cast<std::size_t>(kFreeOpens) + 2 * CheckThreads());
  EXPECT_GE(counts.cancelled, kFiles - opened.size());
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i);
    if (std::find(opened.begin(), opened.end(), name) != opened.end()) continue;
    EXPECT_EQ(box.Read("t/" + name), kMark + "x") << name;
    EXPECT_NE(report.text.find(Failed(box.Path("t/" + name), "已取消")), std::string::npos) << name;
  }
  for (const auto& [path, reason] : std::vector<std::pair<std::string, std::string>>{
           {box.Path("missing"), "（文件不存在"},
           {box.Path("u/.git/"), "（版本库数据"},
           {box.Path("u/.a.tavrel-0123456789abcdef"), "（Tavrel 未完成的新文件"},
           {box.Path("u/locked/"), "（无法读取文件夹"}}) {
    EXPECT_NE(report.text.find("[×] " + Written(path) + reason), std::string::npos)
        << path << "\n"
        << report.text.substr(report.text.size() - std::min<std::size_t>(report.text.size(), 600));
  }
  EXPECT_EQ(box.AllNames().size(), kFiles + 6u) << "no new file was left";
}

}  // namespace
}  // namespace tavrel::test
