// The Qt window while a run goes on: the drop returns at once, progress shows
// until the report replaces it, a second drop is refused, and Esc or a close
// stops the run with every file whole and a report that says what was done.
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include <gtest/gtest.h>

#include "form1.h"
#include "gated_file_services.h"
#include "qt_window_helpers.h"
#include "sandbox.h"
#include "text_box_report.h"

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace tavrel::test {
namespace {

// Files of one drop, each with its content before the run.
struct Tree {
  struct File {
    std::string rel, path, content;
    bool marked;
  };
  std::vector<File> files;

  void Add(const Sandbox& box, const std::string& rel, bool marked) {
    const std::string content = (marked ? kMark : "") + "content of " + rel;
    files.push_back({rel, box.Write(rel, content), content, marked});
  }
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const File& f : files) paths.push_back(f.path);
    return paths;
  }
};

// Every file is either as it was or stripped whole, and nothing else is left
// in the sandbox.
void ExpectWhole(const Sandbox& box, const Tree& tree) {
  std::vector<std::string> expected;
  for (const Tree::File& f : tree.files) {
    const std::string now = box.Read(f.rel);
    if (now != f.content) {
      EXPECT_TRUE(f.marked) << f.rel;
      EXPECT_EQ(now, f.content.substr(kMark.size())) << f.rel;
    }
    for (fs::path p = f.rel; !p.empty(); p = p.parent_path()) expected.push_back(p.string());
  }
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  std::vector<std::string> names = box.AllNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected) << "no new file left behind";
}

// Every line of the report agrees with what became of its file.
void ExpectHonest(const Sandbox& box, const Tree& tree, const QString& report) {
  ExpectWhole(box, tree);
  const QStringList lines = report.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), static_cast<qsizetype>(tree.files.size())) << report.toStdString();
  for (std::size_t i = 0; i < tree.files.size(); ++i) {
    const Tree::File& f = tree.files[i];
    const QString line = lines[static_cast<qsizetype>(i)];
    const QString path = QString::fromStdString(f.path);
    if (line == "[√] " + path) {
      EXPECT_NE(box.Read(f.rel), f.content) << line.toStdString();
    } else if (line == "[×] " + path) {
      EXPECT_FALSE(f.marked) << line.toStdString();
    } else {
      EXPECT_EQ(line, "[×] " + path + "（已取消）");
      EXPECT_EQ(box.Read(f.rel), f.content) << "a file not reached is as it was";
    }
  }
}

// Label3's counts agree with the report: stripped, without the mark, and the
// rest (failed or not reached).
void ExpectCountsOf(const QString& label, const QString& report) {
  const QRegularExpression counts(
      "^执行结果：已去除 ([\\d,]+) 个，无标记 ([\\d,]+) 个，失败 ([\\d,]+) 个(，已取消 ([\\d,]+) "
      "个)?$");
  const QRegularExpressionMatch m = counts.match(label);
  ASSERT_TRUE(m.hasMatch()) << label.toStdString();
  auto number = [&](int i) { return m.captured(i).remove(',').toLongLong(); };
  const QStringList lines = report.split('\n', Qt::SkipEmptyParts);
  const auto stripped = lines.filter(QRegularExpression("^\\[√\\] ")).size();
  const auto with_reason = lines.filter(QRegularExpression("^\\[×\\] .*（[^（]*）$")).size();
  EXPECT_EQ(number(1), stripped);
  EXPECT_EQ(number(2), lines.size() - stripped - with_reason);
  EXPECT_EQ(number(3) + number(5), with_reason);
}

class AsyncWindow : public testing::Test {
 protected:
  void SetUp() override {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }
  QString Shown() const { return form.txtResult->toPlainText(); }

  // Runs are held when they open a file whose path has "held" in it.
  GatedFileServices gate{"Open", "held"};
  Form1 form{gate};
  OpenOnExit open_on_exit{gate};
  Sandbox box;
};

TEST_F(AsyncWindow, TheDropReturnsAtOnceAndProgressShowsUntilTheReport) {
  Tree tree;
  tree.Add(box, "a1", true);
  tree.Add(box, "a2", true);
  tree.Add(box, "a3", false);
  tree.Add(box, "held/b4", true);
  tree.Add(box, "held/b5", false);

  EXPECT_EQ(DropOn(form, form.txtResult, *Files(tree.Paths())), Qt::CopyAction);
  ASSERT_TRUE(gate.WaitUntilHeld()) << "the run goes on after the drop has returned";
  EXPECT_TRUE(form.Busy());
  EXPECT_EQ(box.Read("held/b4"), tree.files[3].content);

  EXPECT_EQ(form.Label3->text(), "执行结果：正在处理，按 Esc 键可取消");
  const QString folder = "当前文件夹：" + QString::fromStdString(box.Path("held"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const QStringList lines = Shown().split('\n');
        return lines.size() >= 3 && lines[0] == "共 5 个文件" &&
               lines[1] == "已检查 3 个（60%），已去除标记 2 个" && lines[2].startsWith(folder);
      },
      60'000))
      << Shown().toStdString();

  gate.Release();
  ASSERT_TRUE(WaitForReport(form));
  EXPECT_EQ(Shown(), ReportForDisplay(Stripped(tree.files[0].path) + Stripped(tree.files[1].path) +
                                      Left(tree.files[2].path) + Stripped(tree.files[3].path) +
                                      Left(tree.files[4].path)))
      << "the report alone replaces the progress";
  EXPECT_EQ(form.Label3->text(), "执行结果：已去除 3 个，无标记 2 个，失败 0 个");
  EXPECT_GE(form.Label3->height(), form.Label3->heightForWidth(form.Label3->width()))
      << "text clipped";
  EXPECT_LE(form.Label3->geometry().bottom(), form.txtResult->geometry().top());
}

TEST_F(AsyncWindow, ALongReportIsTheSameAsARunWithoutAWindowFromItsFirstLine) {
  std::vector<std::string> folders;
  for (int d = 0; d < 50; ++d) {
    folders.push_back(box.Mkdir("d" + std::to_string(d)));
    for (int i = 0; i < 100; ++i) {
      box.Write("d" + std::to_string(d) + "/f" + std::to_string(i) + ".txt", "plain");
    }
  }
  form.txtResult->setPlainText("old report");
  DropOn(form, &form, *Files(folders));
  ASSERT_TRUE(WaitForReport(form));
  // No file has the mark: a second run finds the same, in the same order.
  EXPECT_EQ(Shown(), ReportForDisplay(RunDrop(folders)));
  EXPECT_EQ(form.txtResult->model()->rowCount(), 5000);
  EXPECT_EQ(form.txtResult->verticalScrollBar()->value(), 0);
  EXPECT_LE(form.txtResult->currentIndex().row(), 0);
  EXPECT_EQ(form.Label3->text(), "执行结果：已去除 0 个，无标记 5,000 个，失败 0 个");
}

TEST_F(AsyncWindow, ADropDuringARunIsRefusedAndChangesNothing) {
  const std::string held = box.Write("held/first", kMark + "first");
  const std::string other = box.Write("other", kMark + "other");
  DropOn(form, form.txtResult, *Files({held}));
  ASSERT_TRUE(gate.WaitUntilHeld());

  const auto second = Files({other});
  EXPECT_FALSE(TakesADrag(form, *second)) << "the cursor says no";
  EXPECT_EQ(DropOn(form, form.Label2, *second), Qt::IgnoreAction);
  EXPECT_FALSE(form.StartDrop(PathDrop({other})));

  gate.Release();
  ASSERT_TRUE(WaitForReport(form));
  EXPECT_EQ(Shown(), ReportForDisplay(Stripped(held)));
  EXPECT_EQ(box.Read("other"), kMark + "other");

  EXPECT_TRUE(TakesADrag(form, *second)) << "the next drop after the run is taken";
  EXPECT_EQ(DropOn(form, form.Label2, *second), Qt::CopyAction);
  ASSERT_TRUE(WaitForReport(form));
  EXPECT_EQ(Shown(), ReportForDisplay(Stripped(other)));
}

// Esc, whichever widget has the focus, or a close: the run stops at its next
// safe point and the files after it are left as they were. The run is held
// at b2 until its stop has been asked for: c3 is never reached.
TEST(AsyncWindowStop, EscOrACloseStopsTheRun) {
  enum class How { kEscInTheBox, kEscOnTheWindow, kClose };
  for (How how : {How::kEscInTheBox, How::kEscOnTheWindow, How::kClose}) {
    SCOPED_TRACE(static_cast<int>(how));
    Sandbox sandbox;
    Tree tree;
    tree.Add(sandbox, "a1", true);
    tree.Add(sandbox, "held/b2", true);
    tree.Add(sandbox, "c3", true);
    tree.Add(sandbox, "c4", false);
    GatedFileServices held("Open", "held");
    auto window = std::make_unique<Form1>(held);
    OpenOnExit open_on_exit(held);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    DropOn(*window, window->txtResult, *Files(tree.Paths()));
    ASSERT_TRUE(held.WaitUntilHeld());

    if (how == How::kClose) {
      // The close waits for the run; its stop opens the gate.
      ASSERT_TRUE(held.WaitUntilStopKnown()) << "a1 is being copied";
      window->close();
      EXPECT_FALSE(window->isVisible());
      std::vector<std::string> then;
      for (const Tree::File& f : tree.files) then.push_back(sandbox.Read(f.rel));
      const auto names = sandbox.AllNames();
      // The run was over when the close returned: with the gate open and the
      // window gone (which waits for any run left), nothing has changed.
      held.Release();
      window.reset();
      for (std::size_t i = 0; i < tree.files.size(); ++i) {
        EXPECT_EQ(sandbox.Read(tree.files[i].rel), then[i]) << tree.files[i].rel;
      }
      EXPECT_EQ(sandbox.AllNames(), names);
      ExpectWhole(sandbox, tree);
      EXPECT_EQ(then[2], tree.files[2].content) << "not reached";
      continue;
    }
    QTest::keyClick(
        how == How::kEscInTheBox ? static_cast<QWidget*>(window->txtResult) : window.get(),
        Qt::Key_Escape);
    EXPECT_EQ(window->Label3->text(), "执行结果：正在取消……");
    held.Release();
    ASSERT_TRUE(WaitForReport(*window));
    const QString report = window->txtResult->toPlainText();
    ExpectHonest(sandbox, tree, report);
    EXPECT_TRUE(report.contains("[×] " + QString::fromStdString(tree.files[2].path) + "（已取消）"))
        << report.toStdString();
    ExpectCountsOf(window->Label3->text(), report);
  }
}

// A run long enough to be stopped in the middle of its work, by Esc: held
// halfway through its files, with strips and checks on either side in flight.
TEST(AsyncWindowStop, EscInTheMiddleLeavesEveryFileWholeAndTheReportHonest) {
  Sandbox box;
  Tree tree;
  for (int d = 0; d < 40; ++d) {
    for (int i = 0; i < 500; ++i) {
      tree.Add(box, "d" + std::to_string(d) + "/f" + std::to_string(i), i % 10 == 0);
    }
  }
  GatedFileServices halfway("Open", "/d20/f250");
  Form1 form(halfway);
  OpenOnExit open_on_exit(halfway);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  DropOn(form, form.txtResult, *Files(tree.Paths()));
  ASSERT_TRUE(halfway.WaitUntilHeld());
  // Every file before the held one is shown done: 1,025 of them stripped.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return form.txtResult->toPlainText().contains("已去除标记 1,025 个"); }, 60'000))
      << form.txtResult->toPlainText().toStdString();
  QTest::keyClick(form.txtResult, Qt::Key_Escape);
  EXPECT_EQ(form.Label3->text(), "执行结果：正在取消……");
  halfway.Release();
  ASSERT_TRUE(WaitForReport(form));
  const QString report = form.txtResult->toPlainText();
  ExpectHonest(box, tree, report);
  ExpectCountsOf(form.Label3->text(), report);
  EXPECT_TRUE(report.contains("（已取消）")) << "the run was stopped before its end";
}

}  // namespace
}  // namespace tavrel::test
