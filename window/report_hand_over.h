// The report box handed to a run on the worker thread: it only keeps the
// report for the window's thread to take. It never touches a control.
#pragma once

#include <mutex>
#include <utility>

#include "drop_run.h"

namespace tavrel {

class ReportHandOver final : public ReportBox {
 public:
  void ReplaceText(const NativeString& report) override {
    std::lock_guard lock(mutex_);
    text_ = report;
  }
  // The last report kept, once; empty when there is none.
  NativeString Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(text_, NativeString());
  }

 private:
  std::mutex mutex_;
  NativeString text_;
};

}  // namespace tavrel
