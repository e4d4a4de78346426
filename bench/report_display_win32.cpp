// How long Tavrel.exe's report box, a virtual ListView, takes to show a long
// report once the core's run has ended, until its rows are painted; one page
// of scrolling by the scroll bar and by Page Down, near the start and the end;
// Ctrl+A and the text of every row; Ctrl+C until the clipboard has it, and
// the longest step of that copy; a plain key after it; Shift+End from the
// second row and the text of that range. 100,000 and 1,000,000 lines unless
// given. Prints medians and the longest time of all; run under wine with an X
// server, or on Windows. Each figure is how long the window's thread is held.
//   report_display_win32 [LINES [ROUNDS]]
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "report_list.h"
#include "window_figures.h"

namespace {

using tavrel::bench::Median;
using tavrel::bench::Seconds;

tavrel::ReportList* the_list = nullptr;

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NOTIFY && the_list) {
    LRESULT result = 0;
    if (the_list->Notify(*reinterpret_cast<const NMHDR*>(lparam), result)) return result;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// A report like a drop of that many files in 2,000 folders two deep, one file
// in ten stripped.
std::shared_ptr<tavrel::RunReport> MakeReport(int lines) {
  auto report = std::make_shared<tavrel::RunReport>();
  const std::uint32_t root = report->AddRoot(L"C:\\Users\\user\\projects\\tree");
  std::vector<std::uint32_t> folders;
  for (int d = 0; d < 2000; ++d) {
    const std::uint32_t top = report->AddFolder(root, L"d" + std::to_wstring(d));
    folders.push_back(report->AddFolder(top, L"e" + std::to_wstring(d % 37)));
  }
  const int per_folder = std::max(1, lines / 2000);
  for (int i = 0; i < lines; ++i) {
    report->AddWalked(folders[static_cast<size_t>(i / per_folder) % folders.size()],
                      L"f" + std::to_wstring(i) + L".txt", 0);
  }
  for (int i = 0; i < lines; ++i) {
    tavrel::StripResult result;
    result.outcome = i % 10 == 0 ? tavrel::StripResult::Outcome::kStripped
                                 : tavrel::StripResult::Outcome::kUnchanged;
    report->Settle(static_cast<size_t>(i), result);
  }
  report->Measure();
  return report;
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

double Ms(double since) {
  return (Seconds() - since) * 1e3;
}

// Keys as the list sees them: GetKeyState answers from this thread's state.
void Key(HWND w, WPARAM key, std::initializer_list<int> held = {}) {
  BYTE state[256] = {};
  for (int k : held) state[k] = 0x80;
  SetKeyboardState(state);
  SendMessageW(w, WM_KEYDOWN, key, 1);
  BYTE none[256] = {};
  SetKeyboardState(none);
}

void Bench(HWND host, tavrel::ReportList& list, int lines, int rounds) {
  const double made = Seconds();
  const auto report = MakeReport(lines);
  std::printf("%d lines (report made in %.0f ms, widest row found in it)\n", lines, Ms(made));
  std::vector<double> show, bar_start, bar_end, key_start, key_end, select_all, asked, copy,
      clipboard, copy_held, after_all, shift_end, copy_range;
  HWND w = list.hwnd();
  for (int r = 0; r < rounds; ++r) {
    list.ShowText(L"");
    UpdateWindow(host);
    double t = Seconds();
    list.ShowReport(report);
    UpdateWindow(w);
    show.push_back(Ms(t));
    Pump();
    auto pages = [&](std::vector<double>& into, auto step) {
      for (int i = 0; i < 5; ++i) {
        t = Seconds();
        step();
        UpdateWindow(w);
        into.push_back(Ms(t));
      }
    };
    pages(bar_start, [&] { SendMessageW(w, WM_VSCROLL, SB_PAGEDOWN, 0); });
    SetFocus(w);
    Key(w, VK_HOME);
    pages(key_start, [&] { Key(w, VK_NEXT); });
    Key(w, VK_END);
    UpdateWindow(w);
    pages(bar_end, [&] { SendMessageW(w, WM_VSCROLL, SB_PAGEUP, 0); });
    pages(key_end, [&] { Key(w, VK_PRIOR); });
    t = Seconds();
    Key(w, 'A', {VK_CONTROL});
    UpdateWindow(w);
    select_all.push_back(Ms(t));
    // What a screen reader asks: how many are selected, and which.
    t = Seconds();
    const auto count = static_cast<int>(ListView_GetSelectedCount(w));
    const int second = ListView_GetNextItem(w, 0, LVNI_SELECTED);
    asked.push_back(Ms(t));
    if (count != lines || second != 1)
      std::printf("  selected count %d, next %d: wrong\n", count, second);
    t = Seconds();
    const size_t chars = list.SelectedText().size();
    copy.push_back(Ms(t));
    if (r == 0) std::printf("  copied text: %zu characters\n", chars);
    // Ctrl+C: the text made a slice a timer tick, then put on the clipboard.
    const DWORD before = GetClipboardSequenceNumber();
    t = Seconds();
    Key(w, 'C', {VK_CONTROL});
    double held = Ms(t);
    for (MSG msg; GetClipboardSequenceNumber() == before && GetMessageW(&msg, nullptr, 0, 0);) {
      const double step = Seconds();
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      held = std::max(held, Ms(step));
    }
    clipboard.push_back(Ms(t));
    copy_held.push_back(held);
    t = Seconds();
    Key(w, VK_HOME);
    UpdateWindow(w);
    after_all.push_back(Ms(t));
    Key(w, VK_DOWN);
    UpdateWindow(w);
    t = Seconds();
    Key(w, VK_END, {VK_SHIFT});
    UpdateWindow(w);
    shift_end.push_back(Ms(t));
    t = Seconds();
    const size_t range = list.SelectedText().size();
    copy_range.push_back(Ms(t));
    if (r == 0) std::printf("  copied range: %zu characters\n", range);
    Key(w, VK_HOME);
    Pump();
  }
  double longest = 0;
  for (const auto* v : {&show, &bar_start, &bar_end, &key_start, &key_end, &select_all, &asked,
                        &copy, &copy_held, &after_all, &shift_end, &copy_range}) {
    for (double ms : *v) longest = std::max(longest, ms);
  }
  std::printf(
      "  shown, painted        %8.1f ms\n"
      "  page by the bar       %8.2f ms at the start, %8.2f ms at the end\n"
      "  Page Down / Page Up   %8.2f ms at the start, %8.2f ms at the end\n"
      "  Ctrl+A                %8.1f ms\n"
      "  selected count, next  %8.2f ms\n"
      "  every row's text      %8.1f ms\n"
      "  Ctrl+C to clipboard   %8.1f ms, the window held at most %.1f ms at a time\n"
      "  Home after Ctrl+A     %8.1f ms\n"
      "  Shift+End from row 2  %8.1f ms\n"
      "  that range's text     %8.1f ms\n"
      "  longest of all        %8.1f ms\n",
      Median(show), Median(bar_start), Median(bar_end), Median(key_start), Median(key_end),
      Median(select_all), Median(asked), Median(copy), Median(clipboard), Median(copy_held),
      Median(after_all), Median(shift_end), Median(copy_range), longest);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  std::vector<int> sizes = {100'000, 1'000'000};
  if (argc > 1) sizes = {std::atoi(argv[1])};
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSW wc{};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ReportHost";
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  RegisterClassW(&wc);
  // The size of Tavrel's window and its report box.
  HWND host = CreateWindowExW(0, L"ReportHost", L"report", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                              360, 320, nullptr, nullptr, wc.hInstance, nullptr);
  tavrel::ReportList list;
  the_list = &list;
  HWND w = list.Create(host, wc.hInstance);
  MoveWindow(w, 8, 96, 321, 185, TRUE);
  SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  ShowWindow(host, SW_SHOWNORMAL);
  Pump();
  for (int lines : sizes) Bench(host, list, lines, rounds);
  return 0;
}
