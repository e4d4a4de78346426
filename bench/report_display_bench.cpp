// How long the Qt window takes to show a large report once the core's run has
// ended, until the first rows are painted, and until every row is laid out
// (in steps between events: the longest step is what the window's thread is
// held); how long the run's thread spends finding the widest row before it
// hands the report over; one page of scrolling; and Ctrl+A, Ctrl+C on every
// row (and the longest the window is held meanwhile). Offscreen Qt (or any
// QT_QPA_PLATFORM given, e.g. xcb under Xvfb).
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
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

// Keeps the window's events going until the view has laid out every row (it
// lays them out in steps between events); the longest step, in ms.
double LayOutAll(tavrel::Form1& form, std::int64_t rows) {
  QScrollBar* bar = form.txtResult->verticalScrollBar();
  QElapsedTimer step;
  qint64 longest = 0;
  while (bar->maximum() + bar->pageStep() < rows) {
    step.start();
    QCoreApplication::processEvents();
    longest = std::max(longest, step.nsecsElapsed());
  }
  return static_cast<double>(longest) / 1e6;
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
  double whole = 0, longest = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    form.txtResult->ShowReport(report);
    QCoreApplication::processEvents();  // the view lays out its first rows
    form.txtResult->viewport()->repaint();
    state.PauseTiming();
    // Then the rest, between the window's events.
    longest = std::max(longest, LayOutAll(form, state.range(0)));
    whole = std::max(whole, static_cast<double>(clock.nsecsElapsed()) / 1e6);
    form.txtResult->setPlainText("");  // the next round starts from an empty box
    state.ResumeTiming();
  }
  state.counters["all_rows_laid_out_ms"] = whole;
  state.counters["longest_step_ms"] = longest;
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
  LayOutAll(form, state.range(0));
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
  LayOutAll(form, state.range(0));
  form.txtResult->setFocus();
  for (auto _ : state) {
    QTest::keyClick(form.txtResult, Qt::Key_PageDown);
    form.txtResult->viewport()->repaint();
  }
}
BENCHMARK(PageDownKey)->Arg(1'000'000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Ctrl+A, Ctrl+C: every line made, a slice between events, and put on the
// clipboard; the longest the window's thread is held between two events.
void CopyEveryRow(benchmark::State& state) {
  tavrel::Form1 form;
  form.show();
  const auto report = MakeReport(state.range(0));
  report->Measure();
  form.txtResult->ShowReport(report);
  QClipboard* clipboard = QGuiApplication::clipboard();
  QElapsedTimer step;
  qint64 longest = 0;
  for (auto _ : state) {
    clipboard->clear();
    step.start();
    QTest::keyClick(form.txtResult, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(form.txtResult, Qt::Key_C, Qt::ControlModifier);
    longest = std::max(longest, step.nsecsElapsed());
    while (clipboard->text().isEmpty()) {
      step.start();
      QCoreApplication::processEvents();
      longest = std::max(longest, step.nsecsElapsed());
    }
  }
  state.counters["clipboard_chars"] = static_cast<double>(clipboard->text().size());
  state.counters["longest_hold_ms"] = static_cast<double>(longest) / 1e6;
}
BENCHMARK(CopyEveryRow)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
