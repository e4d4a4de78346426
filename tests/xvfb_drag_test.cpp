// The window under a real X server. A real drag and drop: another program
// drags two files, xdotool moves the pointer onto the report box and releases
// it; the drag source hears that the drop is done while the run is still going
// on. And the report's rows selected and copied with the mouse and keys.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include "form1.h"
#include "gated_file_services.h"
#include "path_drop.h"
#include "sandbox.h"

namespace tavrel::test {
namespace {

// Keeps the window answering the X server while waiting for `done`.
template <typename Done>
bool PumpUntil(Done done, int ms) {
  QElapsedTimer timer;
  timer.start();
  // Each pass lets Qt handle events for at most 20 ms and then sleeps 5 ms, so `done` is checked
  // about every 25 ms until `ms` has passed.
  while (!done() && timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  // `done` is checked once more after the loop, so a condition that came true on the last pass
  // still counts even when the time ran out.
  return done();
}

TEST(RealDrag, DropsFromAnotherProgramReachTheFiles) {
  // Setting TAVREL_NO_X skips the test with the variable's value as the reason. In that case main
  // creates no QApplication, so no widget may be built.
  if (qEnvironmentVariableIsSet("TAVREL_NO_X")) GTEST_SKIP() << qgetenv("TAVREL_NO_X").constData();
  Sandbox box;
  const std::string a = box.Write("first file.txt", kMark + "a");
  // The second path has a folder part with '#' and '%' and a file name byte that is not valid
  // UTF-8, so the URIs below are tested with percent-encoding in both directions.
  const std::string b = box.Write("目录 #%/b\xFF.txt", kMark + "b");

  // The run is held at the second file until the drag source has its answer.
  GatedFileServices gate("Open", "目录");
  Form1 form(gate);
  OpenOnExit open_on_exit(gate);
  form.move(50, 50);
  form.show();
  // Waits up to a minute for the window to be mapped and exposed, since the drag must land on a
  // window that is on screen.
  ASSERT_TRUE(
      PumpUntil([&] { return form.windowHandle() && form.windowHandle()->isExposed(); }, 60000));

  QProcess source;
  QStringList uris;
  for (const std::string& path : {a, b}) {
    // Each byte is percent-encoded except unreserved characters and '/'. The space becomes %20,
    // the 0xFF byte becomes %FF, and '#' and '%' cannot be read as URI syntax.
    uris << "file://" + QByteArray::fromStdString(path).toPercentEncoding("/");
  }
  // The source takes the URIs as its arguments. It prints "ready" once it is on screen and prints
  // its answer after the drop.
  source.start(TAVREL_DRAG_SOURCE, uris);
  ASSERT_TRUE(source.waitForStarted(60000));
  ASSERT_TRUE(PumpUntil([&] { return source.canReadLine(); }, 60000))
      << "drag source did not start";
  EXPECT_EQ(source.readLine().trimmed(), "ready") << "it says so once it is on screen";

  // The report box's centre in screen coordinates, which is where xdotool releases the button.
  const QPoint target = form.txtResult->mapToGlobal(form.txtResult->rect().center());
  QProcess pointer;
  // The button goes down at a fixed screen point, and the pointer then moves in paused steps near
  // the target and onto it. This way the window sees drag motion over it before the release.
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
  // The source exits once it has heard the drop's outcome. The gate still holds the run at the
  // second file, so Busy must still be true when that happens.
  EXPECT_TRUE(PumpUntil([&] { return source.state() == QProcess::NotRunning; }, 60000));
  EXPECT_EQ(source.readAll().trimmed(), "copy") << "the source must be told: copy, never move";
  // A zero wait only checks that the gate is holding at this moment.
  EXPECT_TRUE(gate.WaitUntilHeld(std::chrono::milliseconds(0)));
  EXPECT_TRUE(form.Busy()) << "the source was released before the run's end";

  // Releasing the gate lets the run finish, and the report then has one row per file in drop
  // order.
  gate.Release();
  const QString expected =
      QString::fromStdString("[√] " + Written(a) + "\n[√] " + Written(b) + "\n");
  EXPECT_TRUE(PumpUntil([&] { return form.txtResult->toPlainText() == expected; }, 60000))
      << form.txtResult->toPlainText().toStdString();
  // Both files lost their mark and kept the rest of their bytes.
  EXPECT_EQ(box.Read("first file.txt"), "a");
  EXPECT_EQ(box.Read("目录 #%/b\xFF.txt"), "b");
}

// The report box under a real X server, driven by xdotool as a user would:
// a click, a Shift+click, Ctrl+C, Ctrl+A, and the clipboard's text.
TEST(RealWindow, RowsSelectedWithMouseAndKeysAreCopiedAsTheReportsText) {
  if (qEnvironmentVariableIsSet("TAVREL_NO_X")) GTEST_SKIP() << qgetenv("TAVREL_NO_X").constData();
  Sandbox box;
  std::vector<std::string> paths;
  std::string whole;
  std::vector<std::string> lines;
  // Four files, of which only index 2 is marked, so the report holds one stripped row between rows
  // that were left. `whole` is the report's full text in order.
  for (int i = 0; i < 4; ++i) {
    paths.push_back(box.Write("文件 " + std::to_string(i), i == 2 ? kMark + "x" : "x"));
    lines.push_back(i == 2 ? Stripped(paths.back()) : Left(paths.back()));
    whole += lines.back();
  }
  Form1 form;
  form.move(50, 50);
  form.show();
  ASSERT_TRUE(
      PumpUntil([&] { return form.windowHandle() && form.windowHandle()->isExposed(); }, 5000));
  ASSERT_TRUE(form.StartDrop(PathDrop(paths)));
  ASSERT_TRUE(PumpUntil([&] { return !form.Busy(); }, 60000));
  // xdotool's keys go to the focused window, so the window must be active before any key is sent.
  form.activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return form.isActiveWindow(); }, 5000));

  ReportView& view = *form.txtResult;
  // Gives a row's centre in screen coordinates as "x y", the form that xdotool's mousemove takes.
  auto at = [&](int row) {
    const QPoint p =
        view.viewport()->mapToGlobal(view.visualRect(view.model()->index(row, 0)).center());
    return QString::number(p.x()) + " " + QString::number(p.y());
  };
  auto xdotool = [&](const QString& args) {
    QProcess run;
    run.start("sh", {"-c", "xdotool " + args});
    EXPECT_TRUE(run.waitForStarted(5000));
    // True only when xdotool finished within 15 s and exited with 0.
    return PumpUntil([&] { return run.state() == QProcess::NotRunning; }, 15000) &&
           run.exitCode() == 0;
  };
  auto selected = [&] { return view.selectionModel()->selectedRows().size(); };
  QClipboard& clipboard = *QGuiApplication::clipboard();
  auto copied = [&](const std::string& expected) {
    // Clearing first makes a match prove that this copy happened, rather than showing text left
    // from an earlier one.
    clipboard.clear();
    EXPECT_TRUE(xdotool("key ctrl+c"));
    const QString text = QString::fromStdString(expected);
    return PumpUntil([&] { return clipboard.text() == text; }, 15000);
  };

  // A click on row 1 and a Shift+click on row 3 select rows 1, 2 and 3, which is three rows.
  ASSERT_TRUE(xdotool("mousemove " + at(1) + " click 1 keydown shift mousemove " + at(3) +
                      " click 1 keyup shift"));
  EXPECT_TRUE(PumpUntil([&] { return selected() == 3; }, 15000));
  EXPECT_TRUE(copied(lines[1] + lines[2] + lines[3])) << clipboard.text().toStdString();
  // Ctrl+A selects all four rows, so the copy must be the whole report.
  ASSERT_TRUE(xdotool("key ctrl+a"));
  EXPECT_TRUE(PumpUntil([&] { return selected() == 4; }, 15000));
  EXPECT_TRUE(copied(whole)) << clipboard.text().toStdString();
}

}  // namespace
}  // namespace tavrel::test

int main(int argc, char** argv) {
  // Set before any QApplication exists, so Qt uses its X11 platform whatever the session would
  // otherwise choose.
  qputenv("QT_QPA_PLATFORM", "xcb");
  std::unique_ptr<QApplication> app;
  // Without X, no application is created, and each test skips before it builds a widget.
  if (!qEnvironmentVariableIsSet("TAVREL_NO_X")) app = std::make_unique<QApplication>(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
