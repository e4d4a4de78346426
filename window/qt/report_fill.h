// Puts a report into the Qt text box a slice of lines at a time, between the
// window's events: a box of 100,000 lines takes a few hundred milliseconds to
// fill, too long to hold the window in one piece. Each slice is turned into
// the box's text as it goes in, so that too is spread over the steps.
#pragma once

#include <QObject>
#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

#include "native.h"

namespace tavrel {

class ReportFill final : public QObject {
  Q_OBJECT

 public:
  explicit ReportFill(QPlainTextEdit* box);

  // Replaces the box's text by `report` (lines ended by CR LF): the first
  // slice at once, shown from its first line, and the rest after it while
  // the window runs.
  void Start(NativeString report);
  void Stop() { timer_.stop(); }
  bool Active() const { return timer_.isActive(); }

 signals:
  // The whole text is in the box.
  void Done();

 private:
  void Step();
  // Where the slice that starts at `at_` ends: after a line break.
  std::size_t SliceEnd() const;
  // The box's text for the slice that starts at `at_`, which then moves on.
  QString NextSlice();

  QPlainTextEdit* box_;
  QTimer timer_;
  NativeString text_;
  std::size_t at_ = 0;
};

}  // namespace tavrel
