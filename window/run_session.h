// One drop's run as both windows show it: the worker, its progress polled a
// few times a second, a stop on Esc or a close, the report handed over from
// the worker, and Label3's text throughout. The window's own controls, events
// and timers stay behind RunView.
#pragma once

#include <functional>
#include <memory>

#include "drop_worker.h"
#include "native.h"
#include "path_drop.h"
#include "report_hand_over.h"
#include "run_control.h"

namespace tavrel {

// What a run session asks of its window. Every call comes on the window's
// thread, except the wake-up that Waker returns.
class RunView {
 public:
  virtual void ShowLabel3(const NativeString& text) = 0;
  // The report box shows `text` while the run goes on; `counts` and
  // `stopping` are for whatever else the window shows progress on.
  virtual void ShowProgress(const NativeString& text, const RunCounts& counts, bool stopping) = 0;
  // Has RunSession::Poll called a few times a second from now on, or no more.
  virtual void StartPolling() = 0;
  virtual void StopPolling() = 0;
  // A wake-up for the worker to call once the run is over: it only has
  // RunSession::Poll called soon on the window's thread (post, queue), and
  // never touches a control. The window outlives the run.
  virtual std::function<void()> Waker() = 0;
  // A run has started: RunSession::ShowStart is to be called, now or once
  // the handler of what started it has returned.
  virtual void RunStarted() = 0;
  // The run is over: `report` goes into the report box (never null; no rows
  // for a drop of text or of nothing), and RunSession::ReportShown is called
  // once it is there.
  virtual void ShowReport(std::shared_ptr<const RunReport> report) = 0;

 protected:
  ~RunView() = default;
};

class RunSession {
 public:
  // Runs drops on `fs`; both must outlive the session.
  RunSession(FileServices& fs, RunView& view) : view_(view), worker_(fs) {}
  RunSession(const RunSession&) = delete;
  RunSession& operator=(const RunSession&) = delete;
  ~RunSession() { Stop(); }

  // Starts the run and returns at once; false, and nothing done, while the
  // last drop is still running or its report is still being shown.
  bool Start(PathDrop drop);
  // From a drop until its report is in the box, whole.
  bool Busy() const { return phase_ != Phase::kIdle; }
  // From a drop until the window has found its run over.
  bool Running() const { return phase_ == Phase::kRunning; }

  // Label3 and the progress of a run that has started.
  void ShowStart();
  // Shows the run's progress, or its end once it is over.
  void Poll();
  // Esc: asks the run to stop at its next safe point and returns at once.
  void Cancel();
  // A close: stops the run and waits for it to reach a safe point, so every
  // file is either as it was or stripped whole, and no new file is left.
  void Stop() { worker_.Stop(); }
  // The window has put the whole report into the box.
  void ReportShown() { phase_ = Phase::kIdle; }

 private:
  enum class Phase { kIdle, kRunning, kShowing };

  void ShowProgress();

  RunView& view_;
  ReportHandOver report_;
  DropWorker worker_;  // after what its runs use, so it stops first
  Phase phase_ = Phase::kIdle;
  bool stopping_ = false;
  NativeString progress_;  // the progress shown, so an unchanged one is not set again
};

}  // namespace tavrel
