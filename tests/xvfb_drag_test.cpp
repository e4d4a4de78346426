// A real drag and drop through an X server: another program drags two files,
// xdotool moves the pointer onto the report box and releases it. The drag
// source hears that the drop is done while the run is still going on.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include "form1.h"
#include "gated_file_services.h"
#include "sandbox.h"

namespace tavrel::test {
namespace {

// Keeps the window answering the X server while waiting for `done`.
template <typename Done>
bool PumpUntil(Done done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return done();
}

TEST(RealDrag, DropsFromAnotherProgramReachTheFiles) {
  if (qEnvironmentVariableIsSet("TAVREL_NO_X")) GTEST_SKIP() << qgetenv("TAVREL_NO_X").constData();
  Sandbox box;
  const std::string a = box.Write("first file.txt", kMark + "a");
  const std::string b = box.Write("目录 #%/b\xFF.txt", kMark + "b");

  // The run is held at the second file until the drag source has its answer.
  GatedFileServices gate("Open", "目录");
  Form1 form(gate);
  OpenOnExit open_on_exit(gate);
  form.move(50, 50);
  form.show();
  ASSERT_TRUE(
      PumpUntil([&] { return form.windowHandle() && form.windowHandle()->isExposed(); }, 60000));

  QProcess source;
  QStringList uris;
  for (const std::string& path : {a, b}) {
    uris << "file://" + QByteArray::fromStdString(path).toPercentEncoding("/");
  }
  source.start(TAVREL_DRAG_SOURCE, uris);
  ASSERT_TRUE(source.waitForStarted(60000));
  ASSERT_TRUE(PumpUntil([&] { return source.canReadLine(); }, 60000))
      << "drag source did not start";
  EXPECT_EQ(source.readLine().trimmed(), "ready") << "it says so once it is on screen";

  const QPoint target = form.txtResult->mapToGlobal(form.txtResult->rect().center());
  QProcess pointer;
  const QString script = QStringLiteral(
                             "xdotool mousemove 660 160 sleep 0.3 mousedown 1 sleep 0.3 "
                             "mousemove 600 200 sleep 0.2 mousemove 400 %1 sleep 0.2 "
                             "mousemove %2 %3 sleep 0.3 mousemove %4 %5 sleep 0.5 mouseup 1")
                             .arg(target.y())
                             .arg(target.x() + 5)
                             .arg(target.y() + 5)
                             .arg(target.x())
                             .arg(target.y());
  pointer.start("sh", {"-c", script});
  ASSERT_TRUE(pointer.waitForStarted(60000));

  EXPECT_TRUE(PumpUntil([&] { return form.Busy(); }, 60000)) << "no drop arrived";
  PumpUntil([&] { return pointer.state() == QProcess::NotRunning; }, 60000);
  EXPECT_TRUE(PumpUntil([&] { return source.state() == QProcess::NotRunning; }, 60000));
  EXPECT_EQ(source.readAll().trimmed(), "copy") << "the source must be told: copy, never move";
  EXPECT_TRUE(gate.WaitUntilHeld(std::chrono::milliseconds(0)));
  EXPECT_TRUE(form.Busy()) << "the source was released before the run's end";

  gate.Release();
  const QString expected =
      QString::fromStdString("[√] " + Written(a) + "\n[√] " + Written(b) + "\n");
  EXPECT_TRUE(PumpUntil([&] { return form.txtResult->toPlainText() == expected; }, 60000))
      << form.txtResult->toPlainText().toStdString();
  EXPECT_EQ(box.Read("first file.txt"), "a");
  EXPECT_EQ(box.Read("目录 #%/b\xFF.txt"), "b");
}

}  // namespace
}  // namespace tavrel::test

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  std::unique_ptr<QApplication> app;
  if (!qEnvironmentVariableIsSet("TAVREL_NO_X")) app = std::make_unique<QApplication>(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
