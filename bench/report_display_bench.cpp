// How long the window takes to show a large report once the core's run has
// ended, and how long one scroll step takes to repaint. Offscreen Qt.
#include <QApplication>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include "form1.h"
#include "text_box_report.h"

namespace {

// A report like a drop of 100,000 files in 2,000 folders.
tavrel::NativeString MakeReport(int lines) {
  tavrel::NativeString report;
  for (int i = 0; i < lines; ++i) {
    report += i % 10 == 0 ? "[√] " : "[×] ";
    report += "/home/user/projects/tree/d" + std::to_string(i % 2000) + "/d" +
              std::to_string(i % 37) + "/f" + std::to_string(i) + ".txt\r\n";
  }
  return report;
}

void ShowReport(benchmark::State& state) {
  tavrel::Form1 form;
  form.show();
  const tavrel::NativeString report = MakeReport(static_cast<int>(state.range(0)));
  tavrel::TextBoxReport box(form.txtResult);
  for (auto _ : state) {
    box.ReplaceText(report);
    form.txtResult->viewport()->repaint();  // until the user sees it
  }
}
BENCHMARK(ShowReport)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void ScrollOnePage(benchmark::State& state) {
  tavrel::Form1 form;
  form.show();
  tavrel::TextBoxReport box(form.txtResult);
  box.ReplaceText(MakeReport(100'000));
  QScrollBar* bar = form.txtResult->verticalScrollBar();
  int value = 0;
  for (auto _ : state) {
    value = (value + bar->pageStep()) % bar->maximum();
    bar->setValue(value);
    form.txtResult->viewport()->repaint();
  }
}
BENCHMARK(ScrollOnePage)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
