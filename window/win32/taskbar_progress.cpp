/*
 * Reaches the shell's ITaskbarList3 on first use and tries only once: if creation or HrInit fails
 * there is no list, and Show and Clear do nothing. Show marks file collection as busy without a
 * measure, and after that shows examined out of total.
 */
#include "taskbar_progress.h"

namespace tavrel {

TaskbarProgress::~TaskbarProgress() {
  if (list_) list_->Release();
}

ITaskbarList3* TaskbarProgress::List() {
  if (tried_) return list_;
  tried_ = true;
  void* list = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_ITaskbarList3, &list))) {
    list_ = static_cast<ITaskbarList3*>(list);
    if (FAILED(list_->HrInit())) {
      list_->Release();
      list_ = nullptr;
    }
  }
  return list_;
}

void TaskbarProgress::Show(HWND window, const RunCounts& c, bool stopping) {
  ITaskbarList3* list = List();
  if (!list) return;
  if (c.collecting) {
    list->SetProgressState(window, stopping ? TBPF_PAUSED : TBPF_INDETERMINATE);
    return;
  }
  list->SetProgressState(window, stopping ? TBPF_PAUSED : TBPF_NORMAL);
  // A total of 0 is passed as 1, so the maximum is never zero.
  list->SetProgressValue(window, c.examined, c.total > 0 ? c.total : 1);
}

void TaskbarProgress::Clear(HWND window) {
  if (ITaskbarList3* list = List()) list->SetProgressState(window, TBPF_NOPROGRESS);
}

}  // namespace tavrel
