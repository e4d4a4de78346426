// Tavrel.exe's window during a big drop, under wine or on Windows: how long
// the drop handler takes to return; the longest the window's thread is held
// without handling a message (a 10 ms timer records its longest gap) while
// the run goes on and while its report is shown; how long showing the report
// takes; and how long the run takes to end after Esc or a close halfway. Not
// a test.
//   window_win32.exe FOLDER [ROUNDS]
// The drops must leave FOLDER as it was (a tree without the mark).
#include <windows.h>
// After windows.h, which they need.
#include <ole2.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "form1.h"
#include "win_window_helpers.h"
#include "window_figures.h"

namespace {

// The longest gap between two ticks of a 10 ms timer since the last Reset.
double last_tick = 0, longest_gap = 0;
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  const double now = tavrel::bench::Seconds();
  longest_gap = std::max(longest_gap, now - last_tick);
  last_tick = now;
}
void ResetGaps() {
  last_tick = tavrel::bench::Seconds();
  longest_gap = 0;
}
double LongestGapMs() {
  return std::max(longest_gap, tavrel::bench::Seconds() - last_tick) * 1e3;
}

using tavrel::bench::Median;
using Figures = tavrel::bench::WindowFigures;

void Whole(const std::wstring& folder, Figures& f) {
  tavrel::Form1 form;
  form.Create(GetModuleHandleW(nullptr));
  ShowWindow(form.hwnd(), SW_SHOWNORMAL);
  tavrel::test::PumpUntil([] { return false; }, 300);
  tavrel::test::DataObject data({folder});
  ResetGaps();
  const double start = tavrel::bench::Seconds();
  tavrel::test::OleDrop(form, data);
  f.handler.push_back((tavrel::bench::Seconds() - start) * 1e3);
  tavrel::test::PumpUntil([&] { return !form.Running(); }, 3'600'000);
  const double ended = tavrel::bench::Seconds();
  f.run.push_back((ended - start) * 1e3);
  f.run_gap.push_back(LongestGapMs());
  ResetGaps();
  tavrel::test::WaitForReport(form);
  f.show.push_back((tavrel::bench::Seconds() - ended) * 1e3);
  f.show_gap.push_back(LongestGapMs());
}

void Stopped(const std::wstring& folder, double after_ms, bool close, Figures& f) {
  tavrel::Form1 form;
  form.Create(GetModuleHandleW(nullptr));
  ShowWindow(form.hwnd(), SW_SHOWNORMAL);
  tavrel::test::PumpUntil([] { return false; }, 300);
  tavrel::test::DataObject data({folder});
  tavrel::test::OleDrop(form, data);
  tavrel::test::PumpUntil([&] { return !form.Running(); }, static_cast<DWORD>(after_ms));
  if (!form.Running()) {
    std::fprintf(stderr, "a run ended before it was stopped; not counted\n");
    tavrel::test::WaitForReport(form);
    return;
  }
  const double start = tavrel::bench::Seconds();
  if (close) {
    SendMessageW(form.hwnd(), WM_CLOSE, 0, 0);  // returns once the run has stopped
    f.close.push_back((tavrel::bench::Seconds() - start) * 1e3);
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  } else {
    SendMessageW(form.txtResult, WM_KEYDOWN, VK_ESCAPE, 0);
    tavrel::test::PumpUntil([&] { return !form.Running(); }, 3'600'000);
    f.esc.push_back((tavrel::bench::Seconds() - start) * 1e3);
    tavrel::test::WaitForReport(form);
  }
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_win32.exe FOLDER [ROUNDS]\n");
    return 2;
  }
  const std::wstring folder = argv[1];
  const int rounds = argc > 2 ? _wtoi(argv[2]) : 1;
  OleInitialize(nullptr);
  SetTimer(nullptr, 0, 10, Tick);
  Figures f;
  for (int r = 0; r < rounds; ++r) Whole(folder, f);
  const double half = Median(f.run) / 2;
  for (int r = 0; r < rounds; ++r) {
    Stopped(folder, half, false, f);
    Stopped(folder, half, true, f);
  }
  std::printf("%ls, ", folder.c_str());
  f.Print(rounds);
  OleUninitialize();
  return 0;
}
