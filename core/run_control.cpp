/*
 * Keeps a run's progress. The run's thread bumps relaxed atomic counters, and any reader gathers
 * them into a RunCounts. The current folder name is guarded by a mutex because a string cannot be
 * swapped atomically.
 */
#include "run_control.h"

namespace tavrel {

RunCounts RunControl::Counts() const {
  RunCounts c;
  // This acquire load pairs with the release store in Finished. A reader that sees finished set
  // also sees every count made before it, in the relaxed loads that follow.
  c.finished = finished_.load(std::memory_order_acquire);
  c.collected = collected_.load(std::memory_order_relaxed);
  c.total = total_.load(std::memory_order_relaxed);
  c.stripped = stripped_.load(std::memory_order_relaxed);
  c.unchanged = unchanged_.load(std::memory_order_relaxed);
  c.failed = failed_.load(std::memory_order_relaxed);
  c.skipped = skipped_.load(std::memory_order_relaxed);
  c.cancelled = cancelled_.load(std::memory_order_relaxed);
  // Examined is derived from the five outcome counts rather than stored.
  c.examined = c.stripped + c.unchanged + c.failed + c.skipped + c.cancelled;
  c.collecting = collecting_.load(std::memory_order_relaxed);
  return c;
}

NativeString RunControl::Folder() const {
  std::lock_guard lock(folder_mutex_);
  return folder_;
}

void RunControl::CollectionDone(std::size_t total) {
  // Both stores are relaxed, so a reader may briefly see the new total while collecting still
  // reads true.
  total_.store(total, std::memory_order_relaxed);
  collecting_.store(false, std::memory_order_relaxed);
}

void RunControl::Done(Outcome outcome) {
  switch (outcome) {
    case Outcome::kStripped:
      stripped_.fetch_add(1, std::memory_order_relaxed);
      break;
    case Outcome::kUnchanged:
      unchanged_.fetch_add(1, std::memory_order_relaxed);
      break;
    case Outcome::kFailed:
      failed_.fetch_add(1, std::memory_order_relaxed);
      break;
    case Outcome::kSkipped:
      skipped_.fetch_add(1, std::memory_order_relaxed);
      break;
    case Outcome::kCancelled:
      cancelled_.fetch_add(1, std::memory_order_relaxed);
      break;
  }
}

void RunControl::SetFolder(NativeView folder) {
  std::lock_guard lock(folder_mutex_);
  // The name is copied into the owned string under the lock, and Folder returns a copy, so a
  // reader never sees a string that is still being changed.
  folder_.assign(folder);
}

}  // namespace tavrel
