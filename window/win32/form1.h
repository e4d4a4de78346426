// The program's one window on Windows: what to do, where to drop, and the report.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <ole2.h>
#include <shellapi.h>

#include <memory>

#include "drop_run.h"
#include "path_drop.h"

namespace tavrel {

class DropTarget;

class Form1 {
 public:
  Form1();
  Form1(const Form1&) = delete;
  Form1& operator=(const Form1&) = delete;
  ~Form1();

  // Creates the window and its controls (not yet shown). Needs OleInitialize.
  bool Create(HINSTANCE instance);
  HWND hwnd() const { return hwnd_; }
  // What OLE calls on a drop over the window or any of its controls.
  IDropTarget* drop_target() const;
  // Every way files reach the window ends here: a drop, the command line, paste.
  void StartDrop(PathDrop drop);

  HWND Label1 = nullptr;
  HWND Label2 = nullptr;
  HWND Label3 = nullptr;
  HWND txtResult = nullptr;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK ControlProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam,
                                      UINT_PTR id, DWORD_PTR data);
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  void CreateControls();
  void SetFontForDpi();
  void LayOut();
  void DropData(IDataObject* data);
  void DropFiles(HDROP drop);

  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  UINT dpi_ = 96;
  DropTarget* target_ = nullptr;
  std::unique_ptr<FileServices> fs_;
  DropRun run_;
};

}  // namespace tavrel
