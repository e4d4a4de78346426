// The report box handed to a run on the worker thread: it only keeps the
// report for the window's thread to take. It never touches a control.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "drop_run.h"

namespace tavrel {

class ReportHandOver final : public ReportBox {
 public:
  void TakeReport(std::unique_ptr<RunReport> report) override {
    // Still on the run's thread: the window's thread only shows the rows.
    report->Measure();
    std::lock_guard lock(mutex_);
    report_ = std::move(report);
  }
  // The last report kept, once; null when there is none.
  std::shared_ptr<const RunReport> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(report_, nullptr);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<const RunReport> report_;
};

}  // namespace tavrel
