#include "drop_worker.h"

namespace tavrel {

bool DropWorker::Start(PathDrop drop, ReportBox& box, std::function<void()> finished) {
  if (busy_.load(std::memory_order_acquire)) return false;
  if (thread_.joinable()) thread_.join();  // the last run is over: only its thread remains
  busy_.store(true, std::memory_order_release);
  auto control = std::make_shared<RunControl>();
  control_ = control;
  thread_ =
      std::jthread([this, control, drop = std::move(drop), &box, finished = std::move(finished)] {
        DropRun run(fs_, control.get());
        run.HandleDrop(drop, box);
        control->Finished();
        // Not busy before `finished` runs: the window may start the next run as
        // soon as it hears of this one's end (Start joins what is left of it).
        busy_.store(false, std::memory_order_release);
        if (finished) finished();
      });
  return true;
}

bool DropWorker::Busy() const {
  return busy_.load(std::memory_order_acquire);
}

RunCounts DropWorker::Counts() const {
  return control_ ? control_->Counts() : RunCounts{};
}

NativeString DropWorker::Folder() const {
  return control_ ? control_->Folder() : NativeString{};
}

void DropWorker::RequestStop() {
  if (control_) control_->RequestStop();
}

void DropWorker::Stop() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace tavrel
