#include "report_fill.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextCursor>
#include <utility>

namespace tavrel {
namespace {

// A slice of lines takes a few milliseconds; the window gets its events
// between steps, and a step stops after its budget.
constexpr qsizetype kSliceLines = 2000;
constexpr qint64 kStepBudgetMs = 15;

}  // namespace

ReportFill::ReportFill(QPlainTextEdit* box) : box_(box) {
  timer_.setInterval(0);
  connect(&timer_, &QTimer::timeout, this, &ReportFill::Step);
}

qsizetype ReportFill::SliceEnd() const {
  qsizetype end = at_;
  for (qsizetype lines = 0; lines < kSliceLines && end < text_.size(); ++lines) {
    const qsizetype newline = text_.indexOf(QLatin1Char('\n'), end);
    end = newline < 0 ? text_.size() : newline + 1;
  }
  return end;
}

void ReportFill::Start(QString text) {
  text_ = std::move(text);
  at_ = 0;
  const qsizetype end = SliceEnd();
  box_->setPlainText(text_.left(end));
  at_ = end;
  box_->moveCursor(QTextCursor::Start);
  box_->verticalScrollBar()->setValue(0);
  box_->horizontalScrollBar()->setValue(0);
  if (at_ < text_.size()) {
    timer_.start();
  } else {
    text_.clear();
    emit Done();
  }
}

void ReportFill::Step() {
  QElapsedTimer spent;
  spent.start();
  // A cursor of its own: the box's cursor, selection and view stay put.
  QTextCursor end(box_->document());
  end.movePosition(QTextCursor::End);
  while (at_ < text_.size() && spent.elapsed() < kStepBudgetMs) {
    const qsizetype slice_end = SliceEnd();
    end.insertText(text_.sliced(at_, slice_end - at_));
    at_ = slice_end;
  }
  if (at_ < text_.size()) return;
  timer_.stop();
  text_.clear();
  emit Done();
}

}  // namespace tavrel
