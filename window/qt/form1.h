// The program's one window: what to do, where to drop, and the report.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "path_drop.h"
#include "report_view.h"
#include "run_session.h"

namespace tavrel {

class Form1 : public QWidget, private RunView {
  Q_OBJECT

 public:
  explicit Form1(QWidget* parent = nullptr);
  // Runs drops on `fs`, which must outlive the window.
  explicit Form1(FileServices& fs, QWidget* parent = nullptr);
  ~Form1() override;

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  ReportView* txtResult;

  // Every way files reach the window ends here: a drop, the command line,
  // paste. Starts the run and returns at once; false, and nothing done, while
  // the last drop is still running or its report is still being shown.
  bool StartDrop(PathDrop drop);
  // From a drop until its report is in the box, whole.
  bool Busy() const { return session_.Busy(); }

 signals:
  // The window has found the last drop's run over; its report follows.
  void RunEnded();
  // The report of the last drop is in the box, whole.
  void ReportShown();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  Form1(std::unique_ptr<FileServices> own, FileServices* given, QWidget* parent);
  void LayOut();
  // The worker's wake-up, queued by name: the queued call then holds nothing
  // made on the worker's thread.
  Q_INVOKABLE void PollRun() { session_.Poll(); }

  // The run as this window shows it.
  void ShowLabel3(const NativeString& text) override;
  void ShowProgress(const NativeString& text, const RunCounts& counts, bool stopping) override;
  void StartPolling() override { progress_.start(); }
  void StopPolling() override { progress_.stop(); }
  std::function<void()> Waker() override;
  void RunStarted() override { session_.ShowStart(); }
  void ShowReport(std::shared_ptr<const RunReport> report) override;

  std::unique_ptr<FileServices> own_fs_;
  QTimer progress_;
  RunSession session_;  // after what its runs report to, so it stops first
  bool label3_wide_ = false;
  int label3_height_ = 0;  // Label3 never shrinks back, so the window does not jump
};

}  // namespace tavrel
