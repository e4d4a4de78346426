// A run's progress on the window's taskbar button, where the shell offers it
// (wine may not: then there is simply none).
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shobjidl.h>

#include "run_control.h"

namespace tavrel {

class TaskbarProgress {
 public:
  TaskbarProgress() = default;
  TaskbarProgress(const TaskbarProgress&) = delete;
  TaskbarProgress& operator=(const TaskbarProgress&) = delete;
  ~TaskbarProgress();

  // Busy without a measure while files are collected, then the share of
  // files examined; paused once a stop has been asked for.
  void Show(HWND window, const RunCounts& counts, bool stopping);
  void Clear(HWND window);

 private:
  ITaskbarList3* List();

  ITaskbarList3* list_ = nullptr;
  bool tried_ = false;
};

}  // namespace tavrel
