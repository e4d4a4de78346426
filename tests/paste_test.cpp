// Paste is a drop: Ctrl+V or Shift+Insert with files copied in a file
// manager runs a drop of them; anything else on the clipboard does what a
// drop of it would.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include "form1.h"
#include "qt_wait.h"
#include "sandbox.h"
#include "text_box_report.h"

namespace tavrel::test {
namespace {

// What a file manager puts on the clipboard when files are copied: one
// percent-encoded file URL per line, each ended by CR LF.
QMimeData* CopiedFiles(const std::vector<std::string>& paths) {
  QByteArray list;
  for (const std::string& path : paths) {
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    list += "file://" + bytes.toPercentEncoding("/") + "\r\n";
  }
  auto* data = new QMimeData;
  data->setData(QStringLiteral("text/uri-list"), list);
  data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n");
  return data;
}

class Paste : public testing::Test {
 protected:
  void SetUp() override {
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }
  void Copy(QMimeData* data) { QGuiApplication::clipboard()->setMimeData(data); }
  bool Shows(const QString& expected) {
    return WaitUntil([&] { return form.txtResult->toPlainText() == expected; });
  }

  Form1 form;
  Sandbox box;
};

TEST_F(Paste, CopiedFilesArePastedByEitherKeyWhereverTheFocusIs) {
  struct Keys {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {{"Ctrl+V", Qt::Key_V, Qt::ControlModifier},
              {"Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier}};
  for (const Keys& k : keys) {
    for (QWidget* focus : std::initializer_list<QWidget*>{form.txtResult, &form}) {
      SCOPED_TRACE(std::string(k.name) + " in " + focus->objectName().toStdString());
      const std::string a = box.Write("中文 名.txt", kMark + "a");
      const std::string b = box.Write("文件夹/latin1-\xE9.txt", kMark + "b");
      const std::string c = box.Write("100% #1?.txt", "plain");
      Copy(CopiedFiles({a, box.Path("文件夹"), c}));
      form.txtResult->setPlainText("old report");
      focus->setFocus();
      QTest::keyClick(focus, k.key, k.modifiers);
      EXPECT_TRUE(Shows(ReportForDisplay(Stripped(a) + Stripped(b) + Left(c))))
          << form.txtResult->toPlainText().toStdString();
      EXPECT_EQ(box.Read("中文 名.txt"), "a");
      EXPECT_EQ(box.Read("文件夹/latin1-\xE9.txt"), "b");
    }
  }
}

TEST_F(Paste, TextThatIsNotAFileListClearsTheReportAsADropOfTextDoes) {
  const std::string file = box.Write("a.txt", kMark + "a");
  auto* text = new QMimeData;
  text->setText(QString::fromStdString(file));  // a path as text is not a file list
  auto* web = new QMimeData;
  web->setUrls({QUrl(QStringLiteral("https://example.org/a.txt"))});
  for (QMimeData* data : {text, web}) {
    Copy(data);
    form.txtResult->setPlainText("old report");
    QTest::keyClick(form.txtResult, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(Shows(QString()));
  }
  EXPECT_EQ(box.Read("a.txt"), kMark + "a");
}

}  // namespace
}  // namespace tavrel::test
