#include "work_pool.h"

#include <algorithm>

namespace tavrel {

WorkPool::WorkPool(unsigned threads) {
  workers_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    workers_.emplace_back([this](std::stop_token stop) { Work(stop); });
  }
}

WorkPool::~WorkPool() {
  WaitIdle();
  for (auto& worker : workers_) worker.request_stop();
  wake_.notify_all();
}

void WorkPool::Submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    ++unfinished_;
  }
  wake_.notify_one();
}

void WorkPool::WaitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return unfinished_ == 0; });
}

void WorkPool::Work(std::stop_token stop) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
    job = nullptr;  // what it holds (a folder handle) goes before it counts as done
    std::lock_guard lock(mutex_);
    if (--unfinished_ == 0) idle_.notify_all();
  }
}

unsigned CheckThreads() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp(cores * 4, 8u, 32u);
}

}  // namespace tavrel
