/*
 * Checks the Qt form when no run is held: its texts and geometry, its window flags and focus
 * chain, how each widget takes a drop, and how the report view shows and copies the report. Drops
 * go through DropOn, and the fixture's Drop waits for the report, so the assertions read finished
 * text. The report is built as CR LF lines, and Expected turns it into the text the view shows,
 * which has no CR. Copies made with the mouse, the keys or the context menu must give the report's
 * own lines, and a large copy is built in slices between the window's events.
 */
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include "form1.h"
#include "made_report.h"
#include "qt_wait.h"
#include "qt_window_helpers.h"
#include "sandbox.h"
#include "text_box_report.h"

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace tavrel::test {
namespace {

class Window : public testing::Test {
 protected:
  // Showing the form creates its native window, which the drop and focus checks need.
  void SetUp() override {
    form.show();
    ASSERT_NE(form.windowHandle(), nullptr);
  }
  QString Shown() const { return form.txtResult->toPlainText(); }
  // A drop, and its report once the run is over.
  Qt::DropAction Drop(QWidget* target, const QMimeData& data) {
    const Qt::DropAction action = DropOn(form, target, data);
    // DropOn returns while the run may still be going, so the report is awaited here before the
    // action is handed back.
    EXPECT_TRUE(WaitForReport(form));
    return action;
  }
  QString Expected(const std::string& report) const { return ReportForDisplay(report); }

  Form1 form;
  Sandbox box;
};

TEST_F(Window, ShowsItsTextsAtTheirPlacesWithNothingClipped) {
  EXPECT_EQ(form.windowTitle(), "Tavrel(v1.0)");
  EXPECT_EQ(form.Label2->text(),
            "将 UTF-8 编码的文件拖进窗口来即可，源文件即会被去掉多余前缀字符。");
  EXPECT_EQ(form.Label1->text(),
            "注：可拖进来多个文件，非 UTF-8 文件自动跳过，修改后覆盖原文件保存。");
  EXPECT_EQ(form.Label3->text(), "执行结果：");
  EXPECT_TRUE(form.txtResult->toPlainText().isEmpty());

  // Left, top and width as the table says (twips / 15); heights at least as
  // given, and as much more as the text needs, everything below moving down.
  struct Expect {
    QWidget* widget;
    int left, top, width, height;
    // At the given heights the gaps follow from the table: Label1 is 40 - (8 + 25) = 7 and
    // txtResult is 96 - (80 + 17) = -1, a one-pixel overlap. Because it is measured from the
    // actual bottom above, the gap stays the same when a label grows.
    int gap_above;  // from the bottom of the control above
  } expected[] = {{form.Label2, 8, 8, 321, 25, 8},
                  {form.Label1, 8, 40, 321, 25, 7},
                  {form.Label3, 8, 80, 73, 17, 15},
                  {form.txtResult, 8, 96, 321, 185, -1}};
  int bottom_above = 0;
  for (const Expect& e : expected) {
    const QRect g = e.widget->geometry();
    SCOPED_TRACE(e.widget->objectName().toStdString());
    EXPECT_EQ(g.left(), e.left);
    EXPECT_EQ(g.width(), e.width);
    EXPECT_GE(g.height(), e.height);
    EXPECT_EQ(g.top() - bottom_above, e.gap_above);
    if (auto* label = qobject_cast<QLabel*>(e.widget)) {
      EXPECT_GE(g.height(), label->heightForWidth(g.width())) << "text clipped";
    } else {
      // The report box does not grow; only labels take extra height for their text.
      EXPECT_EQ(g.height(), e.height);
    }
    bottom_above = g.top() + g.height();
  }
  EXPECT_EQ(form.width(), 335);
  // The window keeps 286 - (96 + 185) = 5 px below the report box, however far it has been moved
  // down.
  EXPECT_EQ(form.height() - bottom_above, 286 - (96 + 185));
  EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "the window has a fixed size";
}

TEST_F(Window, HasACloseButtonOnlyAndTheReportBoxIsTheOnlyFocus) {
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

  for (QWidget* label : {form.Label1, form.Label2, form.Label3}) {
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
  }
  EXPECT_NE(form.txtResult->focusPolicy(), Qt::NoFocus);
  // Tab order: the named controls in the order the focus chain meets them.
  QStringList order;
  // Walks the whole focus chain once, from Label2 back to Label2, and keeps only the four named
  // widgets in the order it meets them.
  QWidget* w = form.Label2;
  do {
    if (QStringList{"Label1", "Label2", "Label3", "txtResult"}.contains(w->objectName())) {
      order << w->objectName();
    }
    w = w->nextInFocusChain();
  } while (w != form.Label2);
  EXPECT_EQ(order.join(' '), "Label2 Label3 txtResult Label1");
  EXPECT_EQ(form.focusWidget(), form.txtResult);

  EXPECT_EQ(form.txtResult->editTriggers(), QAbstractItemView::NoEditTriggers) << "read-only";
  EXPECT_EQ(form.txtResult->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_TRUE(form.txtResult->uniformItemSizes());
  EXPECT_EQ(form.txtResult->textElideMode(), Qt::ElideNone);
  // Lines are never elided and both scroll bars always show, so a long path is scrolled to rather
  // than cut short.
  EXPECT_EQ(form.txtResult->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(form.txtResult->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // The report's base colour is the window's button colour, so the box does not look like an
  // editable field.
  EXPECT_EQ(form.txtResult->palette().color(QPalette::Base),
            form.palette().color(QPalette::Button));
}

TEST_F(Window, EveryTargetTakesADropAlikeAsACopy) {
  const std::string file = box.Write("f.txt", "plain");
  const std::string folder = box.Mkdir("folder");
  box.Write("folder/inner", "x");
  const auto data = Files({file, folder});
  // The folder is expanded to the file inside it, and every target must give this same report.
  const QString expected = Expected(Left(file) + Left(folder + "/inner"));
  for (QWidget* target : std::initializer_list<QWidget*>{&form, form.Label1, form.Label2,
                                                         form.Label3, form.txtResult}) {
    // Resetting the text each round means a pass proves that this round's drop wrote the report.
    form.txtResult->setPlainText("old report");
    EXPECT_EQ(Drop(target, *data), Qt::CopyAction) << target->objectName().toStdString();
    EXPECT_EQ(Shown(), expected) << target->objectName().toStdString();
  }
}

TEST_F(Window, ANewDropReplacesTheReportAndADropOfTextClearsIt) {
  const std::string a = box.Write("a", kMark + "a");
  const std::string b = box.Write("b", kMark + "b");
  Drop(form.txtResult, *Files({a}));
  EXPECT_EQ(Shown(), Expected(Stripped(a)));
  Drop(form.Label3, *Files({b}));
  EXPECT_EQ(Shown(), Expected(Stripped(b)));

  QMimeData text;
  text.setText("selected text");
  Drop(form.Label2, text);
  EXPECT_EQ(Shown(), "");
  QMimeData web;
  web.setUrls({QUrl("https://example.org/a.txt")});
  // A files drop first makes the report non-empty, so the check below shows that a drop of web
  // URLs clears it.
  Drop(&form, *Files({a}));
  Drop(&form, web);
  EXPECT_EQ(Shown(), "");
}

TEST_F(Window, PathsReachTheFilesByteForByte) {
  // These names carry a space, CJK characters, the URL-special characters %, # and ?, and raw
  // bytes that are not ASCII, and each path must still reach its file unchanged.
  const std::vector<std::string> names = {"with space.txt", "中文名.txt", "100% #1?.txt",
                                          "latin1-\xE9\xFF.txt"};
  std::vector<std::string> paths;
  std::string report;
  for (const std::string& name : names) {
    paths.push_back(box.Write(name, kMark + name));
    report += Stripped(paths.back());
  }
  Drop(form.txtResult, *Files(paths));
  EXPECT_EQ(Shown(), Expected(report));
  // Each file held kMark followed by its name, so stripping the mark leaves exactly the name.
  for (const std::string& name : names) EXPECT_EQ(box.Read(name), name) << name;
}

TEST_F(Window, ShowsALongReportFromItsFirstLine) {
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) paths.push_back(box.Write("f" + std::to_string(i), "x"));
  form.txtResult->verticalScrollBar()->setValue(0);
  Drop(&form, *Files(paths));
  EXPECT_EQ(form.txtResult->verticalScrollBar()->value(), 0);
  // The report's CR LF line ends are split into rows, and no CR is left in the shown text.
  EXPECT_EQ(form.txtResult->model()->rowCount(), 300) << "one row per CR LF";
  EXPECT_FALSE(Shown().contains('\r'));
}

// The rows a user selects with the mouse and the keys go to the clipboard as
// the report's own text: whole lines, each ended by CR LF, in the report's order.
TEST_F(Window, SelectedRowsAreCopiedAsTheReportsText) {
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) {
    paths.push_back(box.Write("f" + std::to_string(i), i % 2 ? kMark + "x" : "x"));
  }
  // This path is never written, so its report line fails with "文件不存在", as built below.
  paths.push_back(box.Path("missing"));
  Drop(&form, *Files(paths));
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < 5; ++i) {
    lines.push_back(i % 2 ? Stripped(paths[i]) : Left(paths[i]));
  }
  lines.push_back(Failed(paths[5], "文件不存在"));
  auto joined = [&](std::initializer_list<int> rows) {
    std::string text;
    for (int row : rows) text += lines[static_cast<std::size_t>(row)];
    return QString::fromStdString(text);
  };

  ReportView& view = *form.txtResult;
  // Clicks the centre of a row's rectangle in the viewport, with the given modifier keys held.
  auto click = [&](int row, Qt::KeyboardModifiers keys = {}) {
    QTest::mouseClick(view.viewport(), Qt::LeftButton, keys,
                      view.visualRect(view.model()->index(row, 0)).center());
  };
  auto copied = [&] {
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    return QGuiApplication::clipboard()->text();
  };
  click(1);
  click(3, Qt::ShiftModifier);
  EXPECT_EQ(copied(), joined({1, 2, 3})) << "a Shift range";
  click(2, Qt::ControlModifier);
  click(5, Qt::ControlModifier);
  EXPECT_EQ(copied(), joined({1, 3, 5}))
      << "Ctrl adds and takes away, the order stays the report's";
  QTest::keyClick(&view, Qt::Key_Home);
  QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(copied(), joined({0, 1})) << "a range by the keys";
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(copied(), joined({0, 1, 2, 3, 4, 5})) << "Ctrl+A";

  // The context menu's one entry copies the same.
  click(4);
  QGuiApplication::clipboard()->clear();
  // A zero-delay timer runs from inside the menu's own event loop, started by the sendEvent below.
  // It checks the menu, triggers its single entry and then closes the menu, which lets sendEvent
  // return.
  QTimer::singleShot(0, &view, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "复制");
    menu->actions()[0]->trigger();
    menu->close();
  });
  const QPoint at = view.visualRect(view.model()->index(4, 0)).center();
  // A keyboard-reason context menu event at row 4 opens the menu without a right click changing
  // the selection.
  QContextMenuEvent event(QContextMenuEvent::Keyboard, at, view.viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(view.viewport(), &event);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), joined({4}));
}

// A copy of more rows than a slice is made between the window's events, and
// is the whole report's text in the end.
TEST_F(Window, ALargeCopyIsMadeBetweenTheWindowsEvents) {
  // Three slices' worth of rows ensures that the copy takes more than one slice.
  const auto report = MadeReport(3 * ReportCopy::kSliceRows);
  const QString all = QString::fromStdString(report->Text());
  ReportView& view = *form.txtResult;
  view.ShowReport(report);
  view.setFocus();
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  // Right after Ctrl+C the clipboard is still empty, which shows the copy was not made in one
  // step.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "") << "made at once";
  // WaitUntil keeps events flowing, so the remaining slices are made until the whole text arrives.
  EXPECT_TRUE(WaitUntil([&] { return QGuiApplication::clipboard()->text() == all; }));
}

}  // namespace
}  // namespace tavrel::test
