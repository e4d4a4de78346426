// How long the Qt window takes to show a large report once the core's run has
// ended, until the rows are painted; how long the run's thread spends finding
// the widest row before it hands the report over; one page of scrolling; and
// Ctrl+A, Ctrl+C on every row. Offscreen Qt (or any QT_QPA_PLATFORM given,
// e.g. xcb under Xvfb).
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include <benchmark/benchmark.h>

#include "form1.h"

namespace {

// A report like a drop of that many files in 2,000 folders two deep, one file
// in ten stripped.
std::shared_ptr<tavrel::RunReport> MakeReport(std::int64_t lines) {
  auto report = std::make_shared<tavrel::RunReport>();
  const std::uint32_t root = report->AddRoot("/home/user/projects/tree");
  std::vector<std::uint32_t> folders;
  for (int d = 0; d < 2000; ++d) {
    const std::uint32_t top = report->AddFolder(root, "d" + std::to_string(d));
    folders.push_back(report->AddFolder(top, "e" + std::to_string(d % 37)));
  }
  const std::int64_t per_folder = std::max<std::int64_t>(1, lines / 2000);
  for (std::int64_t i = 0; i < lines; ++i) {
    const auto folder = folders[static_cast<std::size_t>(i / per_folder) % folders.size()];
    report->AddWalked(folder, "f" + std::to_string(i) + ".txt", 0);
  }
  for (std::int64_t i = 0; i < lines; ++i) {
    tavrel::StripResult result;
    result.outcome = i % 10 == 0 ? tavrel::StripResult::Outcome::kStripped
                                 : tavrel::StripResult::Outcome::kUnchanged;
    report->Settle(static_cast<std::size_t>(i), result);
  }
  return report;
}

// On the run's thread, before the hand-over.
void FindWidestRow(benchmark::State& state) {
  const auto report = MakeReport(state.range(0));
  for (auto _ : state) report->Measure();
}
BENCHMARK(FindWidestRow)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// From the hand-over to the rows painted: what the user waits for.
void ShowReport(benchmark::State& state) {
  tavrel::Form1 form;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) state.SkipWithError("no window");
  const auto report = MakeReport(state.range(0));
  report->Measure();
  int rows = 0;
  for (auto _ : state) {
    form.txtResult->ShowReport(report);
    QCoreApplication::processEvents();  // the view lays out its rows
    form.txtResult->viewport()->repaint();
    state.PauseTiming();
    rows = form.txtResult->verticalScrollBar()->maximum();
    form.txtResult->setPlainText("");  // the next round starts from an empty box
    state.ResumeTiming();
  }
  state.counters["scroll_max"] = rows;  // the rows are there: one step per row
}
BENCHMARK(ShowReport)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One page down, painted, anywhere in the report.
void ScrollOnePage(benchmark::State& state) {
  tavrel::Form1 form;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) state.SkipWithError("no window");
  const auto report = MakeReport(state.range(0));
  report->Measure();
  form.txtResult->ShowReport(report);
  QCoreApplication::processEvents();
  QScrollBar* bar = form.txtResult->verticalScrollBar();
  int value = 0;
  for (auto _ : state) {
    value = (value + bar->pageStep() * 997) % bar->maximum();
    bar->setValue(value);
    form.txtResult->viewport()->repaint();
  }
}
BENCHMARK(ScrollOnePage)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Page Down by the key, as a user scrolls.
void PageDownKey(benchmark::State& state) {
  tavrel::Form1 form;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) state.SkipWithError("no window");
  const auto report = MakeReport(state.range(0));
  report->Measure();
  form.txtResult->ShowReport(report);
  form.txtResult->setFocus();
  for (auto _ : state) {
    QTest::keyClick(form.txtResult, Qt::Key_PageDown);
    form.txtResult->viewport()->repaint();
  }
}
BENCHMARK(PageDownKey)->Arg(1'000'000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Ctrl+A, Ctrl+C: every line made and put on the clipboard.
void CopyEveryRow(benchmark::State& state) {
  tavrel::Form1 form;
  form.show();
  const auto report = MakeReport(state.range(0));
  report->Measure();
  form.txtResult->ShowReport(report);
  for (auto _ : state) {
    QTest::keyClick(form.txtResult, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(form.txtResult, Qt::Key_C, Qt::ControlModifier);
  }
  state.counters["clipboard_chars"] =
      static_cast<double>(QGuiApplication::clipboard()->text().size());
}
BENCHMARK(CopyEveryRow)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
