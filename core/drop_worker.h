// The one place a run leaves the window's thread: HandleDrop on a worker
// thread, with progress to poll and a stop to ask for. A front end starts a
// run, shows its progress and asks it to stop; it touches nothing else.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "drop_run.h"
#include "path_drop.h"
#include "run_control.h"

namespace tavrel {

class DropWorker {
 public:
  explicit DropWorker(FileServices& fs) : fs_(fs) {}
  DropWorker(const DropWorker&) = delete;
  DropWorker& operator=(const DropWorker&) = delete;
  // Stops a run in progress and waits for it to reach a safe point.
  ~DropWorker() { Stop(); }

  // Starts HandleDrop of `drop` on a new thread; false, and nothing done,
  // while a run is going on. The report goes to `box` and then `finished` is
  // called, both on the worker thread: they must only hand over to the
  // window's thread (post a message, queue a signal), never touch a widget.
  bool Start(PathDrop drop, ReportBox& box, std::function<void()> finished);
  // True from Start until the report has been written; `finished` is called
  // right after.
  bool Busy() const;
  // The run's progress; also the last run's counts once it is over.
  RunCounts Counts() const;
  NativeString Folder() const;
  // Asks the run to stop at its next safe point and waits for it.
  void Stop();
  // Asks the run to stop and returns at once.
  void RequestStop();

 private:
  FileServices& fs_;
  std::shared_ptr<RunControl> control_;
  std::jthread thread_;
  std::atomic<bool> busy_{false};
};

}  // namespace tavrel
