/*
 * Starts OLE, creates and shows the main form, hands it the command line's paths, then pumps
 * messages until WM_QUIT, whose wParam becomes the exit code.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <ole2.h>

#include "command_line.h"
#include "form1.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  if (FAILED(OleInitialize(nullptr))) return 1;
  int code = 1;
  {
    tavrel::Form1 form;
    if (form.Create(instance)) {
      ShowWindow(form.hwnd(), show);
      tavrel::DropWhenShown(form, tavrel::PathsOfCommandLine(GetCommandLineW()));
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      code = static_cast<int>(msg.wParam);
    }
  }
  // Reached after the form's scope has ended, so the form is gone before OLE shuts down.
  OleUninitialize();
  return code;
}
