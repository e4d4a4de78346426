// Puts a report into the Qt text box a slice of lines at a time, between the
// window's events: a box of 100,000 lines takes a few hundred milliseconds to
// fill, too long to hold the window in one piece.
#pragma once

#include <QObject>
#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

namespace tavrel {

class ReportFill final : public QObject {
  Q_OBJECT

 public:
  explicit ReportFill(QPlainTextEdit* box);

  // Replaces the box's text by `text`: the first slice at once, shown from
  // its first line, and the rest after it while the window runs.
  void Start(QString text);
  void Stop() { timer_.stop(); }
  bool Active() const { return timer_.isActive(); }

 signals:
  // The whole text is in the box.
  void Done();

 private:
  void Step();
  // Where the slice that starts at `at_` ends: after a line break.
  qsizetype SliceEnd() const;

  QPlainTextEdit* box_;
  QTimer timer_;
  QString text_;
  qsizetype at_ = 0;
};

}  // namespace tavrel
