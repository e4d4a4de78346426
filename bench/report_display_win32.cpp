// How long Tavrel.exe's report box takes to show a long report (100,000 lines
// unless given) once the core's run has ended: filled in slices as the window
// does, the whole time and the longest slice step (the longest the window's
// thread is held); in one piece, as before; and one page of scrolling. Prints
// medians; run under wine with an X server, or on Windows.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "edit_fill.h"
#include "form1.h"
#include "window_figures.h"

namespace {

using tavrel::bench::Median;

// A hidden twin of the form's report box, as the form fills it.
HWND TwinOf(HWND box) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(box, GWL_STYLE)) & ~DWORD{WS_VISIBLE};
  const auto ex = static_cast<DWORD>(GetWindowLongPtrW(box, GWL_EXSTYLE));
  RECT r;
  GetWindowRect(box, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(box), reinterpret_cast<POINT*>(&r), 2);
  HWND twin = CreateWindowExW(ex, L"EDIT", L"", style, r.left, r.top, r.right - r.left,
                              r.bottom - r.top, GetParent(box), nullptr, nullptr, nullptr);
  SendMessageW(twin, EM_SETLIMITTEXT, 0, 0);
  SendMessageW(twin, WM_SETFONT, static_cast<WPARAM>(SendMessageW(box, WM_GETFONT, 0, 0)), FALSE);
  return twin;
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 100'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  OleInitialize(nullptr);
  tavrel::Form1 form;
  form.Create(GetModuleHandleW(nullptr));
  ShowWindow(form.hwnd(), SW_SHOWNORMAL);
  std::wstring report;
  for (int i = 0; i < lines; ++i) {
    report += i % 10 == 0 ? L"[√] " : L"[×] ";
    report += L"C:\\Users\\user\\projects\\tree\\d" + std::to_wstring(i % 2000) + L"\\d" +
              std::to_wstring(i % 37) + L"\\f" + std::to_wstring(i) + L".txt\r\n";
  }
  // As after a run: the heap holds the run's paths, and the gaps of those it
  // has freed, among which the control's line records land.
  std::vector<std::wstring> paths(static_cast<size_t>(lines) * 2);
  for (size_t i = 0; i < paths.size(); ++i) paths[i].assign(60 + i % 7, L'x');
  for (size_t i = 0; i < paths.size(); i += 2) std::wstring().swap(paths[i]);
  HWND twin = TwinOf(form.txtResult);
  std::vector<double> whole, longest_step;
  for (int round = 0; round < rounds; ++round) {
    tavrel::EditFill fill;
    const double start = tavrel::bench::Seconds();
    fill.Start(twin, report);
    double longest = 0;
    for (bool done = false; !done;) {
      const double t = tavrel::bench::Seconds();
      done = fill.Step(std::chrono::milliseconds(20));
      longest = std::max(longest, tavrel::bench::Seconds() - t);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    whole.push_back(tavrel::bench::Seconds() - start);
    longest_step.push_back(longest);
  }
  const std::wstring shown = [&] {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(twin)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(twin, text.data(), static_cast<int>(text.size()))));
    return text;
  }();
  std::printf("sliced fill of %d lines: median %.0f ms in all, longest step %.1f ms (%s)\n", lines,
              Median(whole) * 1e3, Median(longest_step) * 1e3,
              shown == report ? "same text" : "TEXT DIFFERS");

  const double start = tavrel::bench::Seconds();
  SetWindowTextW(form.txtResult, report.c_str());
  UpdateWindow(form.txtResult);
  const double one_piece = tavrel::bench::Seconds() - start;
  std::vector<double> scroll;
  for (int page = 0; page < 50; ++page) {
    const double t = tavrel::bench::Seconds();
    SendMessageW(form.txtResult, WM_VSCROLL, SB_PAGEDOWN, 0);
    UpdateWindow(form.txtResult);
    scroll.push_back(tavrel::bench::Seconds() - t);
  }
  std::printf("in one piece: %.0f ms; scroll one page: median %.2f ms\n", one_piece * 1e3,
              Median(scroll) * 1e3);
  OleUninitialize();
  return 0;
}
