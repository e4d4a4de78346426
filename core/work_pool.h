// The run's helper threads: up to a fixed number of workers, started as jobs
// wait for them, that take jobs in the order they were given. Together with
// the drop worker, the only threads the core starts.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrel {

class WorkPool {
 public:
  explicit WorkPool(unsigned threads) : most_(threads) {}
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;
  // Runs what is queued to its end, then lets the workers go.
  ~WorkPool();

  void Submit(std::function<void()> job);
  // Waits until every job given so far has run and been destroyed.
  void WaitIdle();

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::function<void()>> queue_;
  std::size_t unfinished_ = 0;
  std::size_t idle_ = 0;
  unsigned most_;
  bool stopping_ = false;
  std::vector<std::jthread> workers_;
};

// How many checks run at once: enough to keep a disk's queue busy when the
// data must come from it; the checks then mostly wait, not compute.
unsigned CheckThreads();

}  // namespace tavrel
