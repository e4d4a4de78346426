// Waiting in the window tests: a drop's report may come after StartDrop
// returns, so tests run the event loop until what they expect is there.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace tavrel::test {

// Runs the event loop until `done()` holds, for 60 s at most (or `ms`);
// whether it held.
template <typename Done>
bool WaitUntil(Done done, int ms = 60'000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace tavrel::test
