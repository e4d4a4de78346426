#include "report_fill.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextCursor>
#include <utility>

#include "text_box_report.h"

namespace tavrel {
namespace {

// A slice of lines takes a few milliseconds; the window gets its events
// between steps, and a step stops after its budget.
constexpr std::size_t kSliceLines = 2000;
constexpr qint64 kStepBudgetMs = 15;

}  // namespace

ReportFill::ReportFill(QPlainTextEdit* box) : box_(box) {
  timer_.setInterval(0);
  connect(&timer_, &QTimer::timeout, this, &ReportFill::Step);
}

std::size_t ReportFill::SliceEnd() const {
  std::size_t end = at_;
  for (std::size_t lines = 0; lines < kSliceLines && end < text_.size(); ++lines) {
    const std::size_t newline = text_.find(NativeChar('\n'), end);
    end = newline == NativeString::npos ? text_.size() : newline + 1;
  }
  return end;
}

QString ReportFill::NextSlice() {
  // A slice ends after a line break, so no CR LF is ever cut in two.
  const std::size_t end = SliceEnd();
  const QString slice = ReportForDisplay(NativeView(text_).substr(at_, end - at_));
  at_ = end;
  return slice;
}

void ReportFill::Start(NativeString report) {
  text_ = std::move(report);
  at_ = 0;
  box_->setPlainText(NextSlice());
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
  while (at_ < text_.size() && spent.elapsed() < kStepBudgetMs) end.insertText(NextSlice());
  if (at_ < text_.size()) return;
  timer_.stop();
  text_.clear();
  emit Done();
}

}  // namespace tavrel
