// The report on its way to the Qt text box: taken from the run on the worker
// thread, and put into the box on the window's thread.
#pragma once

#include <QString>
#include <mutex>

#include "drop_run.h"

namespace tavrel {

// The report as the box shows it: one line break for each CR LF.
QString ReportForDisplay(const NativeString& report);

// The report box handed to a run on the worker thread: it only keeps the
// report, already turned into the box's text, for the window to take.
class ReportHandOver final : public ReportBox {
 public:
  void ReplaceText(const NativeString& report) override;
  // The last report kept, once; empty when there is none.
  QString Take();

 private:
  std::mutex mutex_;
  QString text_;
};

}  // namespace tavrel
