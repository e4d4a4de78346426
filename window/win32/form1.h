// The program's one window on Windows: what to do, where to drop, and the report.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <ole2.h>
#include <shellapi.h>

#include <memory>

#include "path_drop.h"
#include "report_list.h"
#include "run_session.h"
#include "taskbar_progress.h"

namespace tavrel {

class DropTarget;

class Form1 : private RunView {
 public:
  Form1();
  // Runs drops on `fs`, which must outlive the window.
  explicit Form1(FileServices& fs);
  Form1(const Form1&) = delete;
  Form1& operator=(const Form1&) = delete;
  ~Form1();

  // Creates the window and its controls (not yet shown). Needs OleInitialize.
  bool Create(HINSTANCE instance);
  HWND hwnd() const { return hwnd_; }
  // What OLE calls on a drop over the window or any of its controls.
  IDropTarget* drop_target() const;
  // Every way files reach the window ends here: a drop, the command line,
  // paste. Starts the run and returns at once; false, and nothing done, while
  // the last drop is still running or its report is still being shown.
  bool StartDrop(PathDrop drop);
  // From a drop until its report is in the box, whole.
  bool Busy() const { return session_.Busy(); }
  // From a drop until the window has found its run over.
  bool Running() const { return session_.Running(); }

  HWND Label1 = nullptr;
  HWND Label2 = nullptr;
  HWND Label3 = nullptr;
  // The report box: a list that makes only the rows on screen.
  HWND txtResult = nullptr;

 private:
  explicit Form1(std::unique_ptr<FileServices> own, FileServices* given);
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK ControlProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam,
                                      UINT_PTR id, DWORD_PTR data);
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  void CreateControls();
  void SetFontForDpi();
  void LayOut();
  void DropData(IDataObject* data);
  void DropFiles(HDROP drop);
  void SetBoxText(const NativeString& text);

  // The run as this window shows it.
  void ShowLabel3(const NativeString& text) override;
  void ShowProgress(const NativeString& text, const RunCounts& counts, bool stopping) override;
  void StartPolling() override;
  void StopPolling() override;
  std::function<void()> Waker() override;
  void RunStarted() override;
  void ShowReport(std::shared_ptr<const RunReport> report) override;

  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  UINT dpi_ = 96;
  DropTarget* target_ = nullptr;
  std::unique_ptr<FileServices> own_fs_;
  ReportList report_;
  TaskbarProgress taskbar_;
  RunSession session_;  // after what its runs use, so it stops first
  bool label3_wide_ = false;
  int label3_height_ = 0;  // Label3 never shrinks back, so the window does not jump
  NativeString box_text_;  // the progress shown, so an unchanged one is not set again
};

}  // namespace tavrel
