/*
 * Moves a drop through idle, running and showing. Start hands it to the worker and starts polling.
 * Poll shows progress until the worker is done, then hands the kept report to the view, whose
 * ReportShown makes the session idle again.
 */
#include "run_session.h"

#include "run_text.h"

namespace tavrel {

bool RunSession::Start(PathDrop drop) {
  if (Busy()) return false;
  if (!worker_.Start(std::move(drop), report_, view_.Waker())) return false;
  phase_ = Phase::kRunning;
  stopping_ = false;
  view_.StartPolling();
  view_.RunStarted();
  return true;
}

void RunSession::ShowStart() {
  if (phase_ != Phase::kRunning) return;  // over already
  view_.ShowLabel3(RunningLabel(stopping_));
  // Cleared so ShowProgress sets the text even when it matches the last one.
  progress_.clear();
  ShowProgress();
}

void RunSession::ShowProgress() {
  const RunCounts counts = worker_.Counts();
  NativeString text = ProgressText(counts, worker_.Folder());
  if (text == progress_) return;
  progress_ = std::move(text);
  view_.ShowProgress(progress_, counts, stopping_);
}

void RunSession::Poll() {
  if (phase_ != Phase::kRunning) return;
  if (worker_.Busy()) {
    ShowProgress();
    return;
  }
  view_.StopPolling();
  // Set before ShowReport, so an idle phase set from inside it is not overwritten.
  phase_ = Phase::kShowing;
  view_.ShowLabel3(ResultLabel(worker_.Counts()));
  // The view may have the report in the box, and so end the session's
  // showing, before it returns.
  std::shared_ptr<const RunReport> report = report_.Take();
  // The view never takes a null report, so a run that kept none shows an empty one.
  if (!report) report = std::make_shared<const RunReport>();
  view_.ShowReport(std::move(report));
}

void RunSession::Cancel() {
  if (phase_ != Phase::kRunning || !worker_.Busy() || stopping_) return;
  stopping_ = true;
  worker_.RequestStop();
  view_.ShowLabel3(RunningLabel(true));
  progress_.clear();  // shown again, now stopping
  ShowProgress();
}

}  // namespace tavrel
