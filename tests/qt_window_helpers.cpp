/*
 * Builds file-URL drag data and sends synthetic drag-enter, drag-move and drop events straight to
 * the form's window, then reads whether the window accepted them. Every event offers copy or move
 * and is aimed at the target widget's centre, mapped into the form.
 */
#include "qt_window_helpers.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QTest>
#include <QWindow>

namespace tavrel::test {

// Every byte but '/' is percent-encoded, so spaces, '%', '#', '?' and non-ASCII bytes survive;
// fromEncoded takes the result as already encoded.
QUrl FileUrl(const std::string& path) {
  return QUrl::fromEncoded(
      "file://" +
      QByteArray(path.data(), static_cast<qsizetype>(path.size())).toPercentEncoding("/"));
}

std::unique_ptr<QMimeData> Files(const std::vector<std::string>& paths) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const std::string& p : paths) urls << FileUrl(p);
  data->setUrls(urls);
  return data;
}

namespace {

constexpr Qt::DropActions kOffered = Qt::CopyAction | Qt::MoveAction;

QPoint CentreOf(Form1& form, QWidget* target) {
  return target->mapTo(&form, target->rect().center());
}

}  // namespace

Qt::DropAction DropOn(Form1& form, QWidget* target, const QMimeData& data) {
  const QPoint at = CentreOf(form, target);
  QWindow* window = form.windowHandle();
  QDragEnterEvent enter(at, kOffered, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  QDragMoveEvent move(at, kOffered, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &move);
  QDropEvent drop(QPointF(at), kOffered, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &drop);
  // A refused drop reports IgnoreAction, whatever action the event carries.
  return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

bool TakesADrag(Form1& form, const QMimeData& data) {
  QDragEnterEvent enter(CentreOf(form, &form), kOffered, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.windowHandle(), &enter);
  QDragMoveEvent move(CentreOf(form, &form), kOffered, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.windowHandle(), &move);
  // Counts as taking the drag only if both the enter and the move were accepted.
  return enter.isAccepted() && move.isAccepted();
}

bool WaitForReport(Form1& form) {
  // Processes events while polling Busy; returns false after 60 seconds.
  return QTest::qWaitFor([&] { return !form.Busy(); }, 60'000);
}

}  // namespace tavrel::test
