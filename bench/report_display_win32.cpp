// How long Tavrel.exe's report box takes to show a long report (100,000 lines
// unless given) once the core's run has ended, and to repaint one page of
// scrolling. Prints medians; run under wine with an X server, or on Windows.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "edit_report.h"
#include "form1.h"

namespace {

double Now() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 100'000;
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
  tavrel::EditReport box(form.txtResult);
  std::vector<double> show, scroll;
  for (int round = 0; round < 5; ++round) {
    box.ReplaceText(L"");
    const double start = Now();
    box.ReplaceText(report);
    UpdateWindow(form.txtResult);
    show.push_back(Now() - start);
    for (int page = 0; page < 50; ++page) {
      const double t = Now();
      SendMessageW(form.txtResult, WM_VSCROLL, SB_PAGEDOWN, 0);
      UpdateWindow(form.txtResult);
      scroll.push_back(Now() - t);
    }
  }
  std::printf("show a %d-line report: median %.1f ms; scroll one page: median %.2f ms\n", lines,
              Median(show) * 1e3, Median(scroll) * 1e3);
  OleUninitialize();
  return 0;
}
