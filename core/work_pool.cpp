#include "work_pool.h"

#include <algorithm>

namespace tavrel {

WorkPool::~WorkPool() {
  WaitIdle();
  // A flag under the mutex, not a stop token: a stop token's wake-up of a
  // condition_variable_any can be lost (seen with MinGW's threads).
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

void WorkPool::Submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    ++unfinished_;
    // A small drop starts a thread or two, a large one the whole pool.
    if (queue_.size() > idle_ && workers_.size() < most_) {
      workers_.emplace_back([this] { Work(); });
    }
  }
  wake_.notify_one();
}

void WorkPool::WaitIdle() {
  std::unique_lock lock(mutex_);
  drained_.wait(lock, [&] { return unfinished_ == 0; });
}

void WorkPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;  // stopping, with nothing left to do
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
    job = nullptr;  // what it holds (a folder handle) goes before it counts as done
    std::lock_guard lock(mutex_);
    if (--unfinished_ == 0) drained_.notify_all();
  }
}

unsigned CheckThreads() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Measured on two cores and one disk: 32 readers cut a cold-cache check of
  // 100,000 files to a third; on a warm cache 4 to 32 cost about the same.
  return std::clamp(cores * 16, 32u, 64u);
}

}  // namespace tavrel
