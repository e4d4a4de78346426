// How long a stop takes on a slow disk: file services that take 50 ms for
// every open of a file (a network share, a disk spun down), a drop of a few
// thousand files, and a stop asked once the checks run far ahead. Prints the
// time from the stop request to the run's end, and to the return of Stop.
// Not a test: it prints figures.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "drop_worker.h"
#include "forwarding_file_services.h"
#include "work_pool.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kOpenTakes = std::chrono::milliseconds(50);
constexpr int kFiles = 4000;
constexpr int kRounds = 5;

class SlowOpens final : public tavrel::test::ForwardingFileServices {
 public:
  tavrel::Status Open(tavrel::NativeHandle folder, tavrel::NativeView name,
                      tavrel::NativeHandle& file, tavrel::FileInfo& info) override {
    std::this_thread::sleep_for(kOpenTakes);
    {
      std::lock_guard lock(mutex_);
      ++opens_;
    }
    changed_.notify_all();
    return ForwardingFileServices::Open(folder, name, file, info);
  }
  void WaitForOpens(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return opens_ >= n; });
  }
  int Opens() {
    std::lock_guard lock(mutex_);
    return opens_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int opens_ = 0;
};

class NoReport final : public tavrel::ReportBox {
 public:
  void TakeReport(std::unique_ptr<tavrel::RunReport>) override {}
};

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path tree = fs::temp_directory_path() / "tavrel-stop-bench";
  fs::remove_all(tree);
  fs::create_directories(tree);
  for (int i = 0; i < kFiles; ++i) {
    // Appended, not "f" + ...: GCC 12 warns falsely about the latter (-Wrestrict).
    std::string name = "f";
    name += std::to_string(i);
    std::ofstream(tree / name, std::ios::binary) << (i % 2 ? "\xEF\xBB\xBF" : "") << "bytes";
  }

  std::vector<double> to_end;
  std::vector<double> to_return;
  for (int round = 0; round < kRounds; ++round) {
    SlowOpens slow;
    tavrel::DropWorker worker(slow);
    NoReport report;
    std::mutex mutex;
    std::condition_variable ended;
    Clock::time_point end{};
    bool over = false;
    worker.Start(tavrel::PathDrop({tree.string()}), report, [&] {
      std::lock_guard lock(mutex);
      end = Clock::now();
      over = true;
      ended.notify_all();
    });
    // Every check thread busy, thousands of checks queued behind them.
    slow.WaitForOpens(static_cast<int>(tavrel::CheckThreads()));
    const Clock::time_point asked = Clock::now();
    worker.Stop();
    const Clock::time_point returned = Clock::now();
    {
      std::unique_lock lock(mutex);
      ended.wait(lock, [&] { return over; });
    }
    to_end.push_back(Ms(end - asked));
    to_return.push_back(Ms(returned - asked));
    std::printf(
        "round %d: stop to run's end %.1f ms, to Stop's return %.1f ms, %d of %d files opened\n",
        round + 1, to_end.back(), to_return.back(), slow.Opens(), kFiles);
  }
  std::sort(to_end.begin(), to_end.end());
  std::sort(to_return.begin(), to_return.end());
  std::printf(
      "open takes %lld ms, %u check threads: stop to run's end median %.1f ms (max %.1f), "
      "to Stop's return median %.1f ms (max %.1f)\n",
      static_cast<long long>(kOpenTakes.count()), tavrel::CheckThreads(), to_end[kRounds / 2],
      to_end.back(), to_return[kRounds / 2], to_return.back());
  fs::remove_all(tree);
  return 0;
}
