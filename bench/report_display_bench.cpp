// How long the window takes to show a large report once the core's run has
// ended: the first slice (what the user sees at once), the whole report, and
// the longest the window's thread is held without handling an event meanwhile
// (turning the report's text into the box's included, slice by slice); and
// how long one scroll step takes to repaint. Offscreen Qt.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "form1.h"
#include "report_fill.h"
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

// Fills the box and keeps the window's events going until the report is in,
// as the window does; returns the longest gap between two turns of the loop.
double FillAndWatch(tavrel::ReportFill& fill, const tavrel::NativeString& report,
                    double& first_ms) {
  QEventLoop loop;
  QObject::connect(&fill, &tavrel::ReportFill::Done, &loop, &QEventLoop::quit);
  QElapsedTimer clock;
  qint64 last = 0, longest = 0;
  QTimer turn;  // fires once per turn of the loop
  turn.setInterval(0);
  QObject::connect(&turn, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  clock.start();
  fill.Start(report);
  first_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  last = clock.nsecsElapsed();
  if (fill.Active()) {
    turn.start();
    loop.exec();
  }
  return static_cast<double>(longest) / 1e6;
}

void ShowReport(benchmark::State& state) {
  tavrel::Form1 form;
  form.show();
  const tavrel::NativeString report = MakeReport(static_cast<int>(state.range(0)));
  tavrel::ReportFill fill(form.txtResult);
  double longest = 0, first = 0;
  for (auto _ : state) {
    longest = std::max(longest, FillAndWatch(fill, report, first));
    form.txtResult->viewport()->repaint();  // until the user sees it
  }
  state.counters["first_slice_ms"] = first;
  state.counters["longest_hold_ms"] = longest;
}
BENCHMARK(ShowReport)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same report put into the box in one piece, as before it was sliced.
void ShowReportInOnePiece(benchmark::State& state) {
  tavrel::Form1 form;
  form.show();
  const QString report = tavrel::ReportForDisplay(MakeReport(100'000));
  for (auto _ : state) {
    form.txtResult->setPlainText(report);
    form.txtResult->viewport()->repaint();
  }
}
BENCHMARK(ShowReportInOnePiece)->Unit(benchmark::kMillisecond)->UseRealTime();

void ScrollOnePage(benchmark::State& state) {
  tavrel::Form1 form;
  form.show();
  form.txtResult->setPlainText(tavrel::ReportForDisplay(MakeReport(100'000)));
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
