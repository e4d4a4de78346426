// What a run tells the window while it goes on, and how the window stops it.
// The run writes; any thread may read. Counts are a snapshot, each one exact
// but not taken together in one instant.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <stop_token>

#include "native.h"

namespace tavrel {

struct RunCounts {
  std::size_t collected = 0;  // files found so far
  std::size_t total = 0;      // every file of the drop, known once collection ends
  std::size_t examined = 0;   // files whose run is over, whatever the outcome
  std::size_t stripped = 0;
  std::size_t unchanged = 0;  // no mark: left as they were
  std::size_t failed = 0;     // failures
  std::size_t skipped = 0;  // entries only listed: links, special files, version stores, leftovers
  std::size_t cancelled = 0;  // files the run did not reach because it was stopped
  bool collecting = true;
  bool finished = false;
};

class RunControl {
 public:
  RunControl() = default;
  RunControl(const RunControl&) = delete;
  RunControl& operator=(const RunControl&) = delete;

  RunCounts Counts() const;
  // The folder being collected or worked on now, as the report writes it.
  NativeString Folder() const;
  void RequestStop() { stop_.request_stop(); }
  bool StopRequested() const { return stop_.stop_requested(); }
  std::stop_token Token() const { return stop_.get_token(); }

  // Written by the run.
  void Collected() { collected_.fetch_add(1, std::memory_order_relaxed); }
  void CollectionDone(std::size_t total);
  enum class Outcome { kStripped, kUnchanged, kFailed, kSkipped, kCancelled };
  void Done(Outcome outcome);
  void Finished() { finished_.store(true, std::memory_order_release); }
  void SetFolder(NativeView folder);

 private:
  std::stop_source stop_;
  std::atomic<std::size_t> collected_{0};
  std::atomic<std::size_t> total_{0};
  std::atomic<std::size_t> stripped_{0};
  std::atomic<std::size_t> unchanged_{0};
  std::atomic<std::size_t> failed_{0};
  std::atomic<std::size_t> skipped_{0};
  std::atomic<std::size_t> cancelled_{0};
  std::atomic<bool> collecting_{true};
  std::atomic<bool> finished_{false};
  mutable std::mutex folder_mutex_;
  NativeString folder_;
};

}  // namespace tavrel
