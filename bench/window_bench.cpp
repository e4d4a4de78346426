// The Qt window during a big drop, offscreen: how long the drop handler takes
// to return; the longest the window's thread is held without handling an
// event (a 10 ms timer records its longest gap) while the run goes on and
// while its report is shown; how long showing the report takes, from the run's
// end until its rows are painted; and how long
// the run takes to end after Esc or a close in its middle. Not a test.
//   window_bench FOLDER [ROUNDS] [RESTORE-COMMAND]
// The restore command (run before each drop, outside the timed part) puts the
// folder back as it was, when the drops change it.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "form1.h"
#include "qt_window_helpers.h"
#include "window_figures.h"

namespace {

// The longest gap between two ticks of a 10 ms timer since the last Reset.
class GapWatch {
 public:
  GapWatch() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
    clock_.start();
    timer_.start();
  }
  void Reset() {
    last_ = clock_.nsecsElapsed();
    longest_ = 0;
  }
  // The longest gap so far, counting the one still open.
  double LongestMs() const {
    return static_cast<double>(std::max(longest_, clock_.nsecsElapsed() - last_)) / 1e6;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

double Ms(const QElapsedTimer& t) {
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

void WaitFor(QObject* sender, const char* signal) {
  QEventLoop loop;
  QObject::connect(sender, signal, &loop, SLOT(quit()));
  loop.exec();
}

void Keep(double ms) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(ms), &loop, &QEventLoop::quit);
  loop.exec();
}

void Show(tavrel::Form1& form) {
  form.show();
  form.activateWindow();
  if (!QTest::qWaitForWindowExposed(&form) || !QTest::qWaitForWindowActive(&form)) std::exit(1);
}

using tavrel::bench::Median;
using Figures = tavrel::bench::WindowFigures;

// A whole drop: from the drop to the report, watched all along.
void Whole(const std::string& folder, Figures& f) {
  tavrel::Form1 form;
  Show(form);
  const auto data = tavrel::test::Files({folder});
  GapWatch gaps;
  QElapsedTimer clock;
  qint64 ended = 0;
  double run_gap = 0;
  // The report follows the run's end in the same turn of the loop.
  QObject::connect(&form, &tavrel::Form1::RunEnded, [&] {
    ended = clock.nsecsElapsed();
    run_gap = gaps.LongestMs();
    gaps.Reset();
  });
  gaps.Reset();
  clock.start();
  tavrel::test::DropOn(form, form.txtResult, *data);
  f.handler.push_back(Ms(clock));
  WaitFor(&form, SIGNAL(ReportShown()));
  // Until the rows are laid out and painted: what the user sees.
  QCoreApplication::processEvents();
  form.txtResult->viewport()->repaint();
  f.run.push_back(static_cast<double>(ended) / 1e6);
  f.run_gap.push_back(run_gap);
  f.show.push_back(static_cast<double>(clock.nsecsElapsed() - ended) / 1e6);
  f.show_gap.push_back(gaps.LongestMs());
}

// A drop stopped halfway through its run, by Esc or by closing the window.
void Stopped(const std::string& folder, double after_ms, bool close, Figures& f) {
  tavrel::Form1 form;
  Show(form);
  bool ended = false;
  QObject::connect(&form, &tavrel::Form1::RunEnded, [&] { ended = true; });
  const auto data = tavrel::test::Files({folder});
  tavrel::test::DropOn(form, form.txtResult, *data);
  Keep(after_ms);
  if (ended) {
    std::fprintf(stderr, "a run ended before it was stopped; not counted\n");
    tavrel::test::WaitForReport(form);
    return;
  }
  QElapsedTimer clock;
  clock.start();
  if (close) {
    form.close();  // returns once the run has stopped
    f.close.push_back(Ms(clock));
  } else {
    QTest::keyClick(form.txtResult, Qt::Key_Escape);
    if (!QTest::qWaitFor([&] { return ended; }, 600'000)) std::exit(1);
    f.esc.push_back(Ms(clock));
    tavrel::test::WaitForReport(form);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_bench FOLDER [ROUNDS] [RESTORE-COMMAND]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const char* restore = argc > 3 ? argv[3] : nullptr;
  auto fresh = [&] {
    if (restore && std::system(restore) != 0) std::exit(1);
  };
  Figures f;
  for (int r = 0; r < rounds; ++r) {
    fresh();
    Whole(folder, f);
  }
  const double half = Median(f.run) / 2;
  for (int r = 0; r < rounds; ++r) {
    fresh();
    Stopped(folder, half, false, f);
    fresh();
    Stopped(folder, half, true, f);
  }
  std::printf("%s, ", folder.c_str());
  f.Print(rounds);
  return 0;
}
