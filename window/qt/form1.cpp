#include "form1.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QShortcut>
#include <algorithm>

#include "app_icon.h"
#include "clipboard_drop.h"
#include "form_layout.h"
#include "qt_drop_content.h"
#include "text_box_report.h"

namespace tavrel {
namespace {

// 15 twips are one device-independent pixel, which Qt scales for high-DPI screens.
constexpr int Px(int twips) {
  return twips / 15;
}

// Every drop is a copy: the dropped files stay where they are.
void AcceptAsCopy(QDropEvent* event) {
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

// Progress is shown a few times a second.
constexpr int kProgressMs = 150;

}  // namespace

Form1::Form1(QWidget* parent) : Form1(MakePlatformFileServices(), nullptr, parent) {}

Form1::Form1(FileServices& fs, QWidget* parent) : Form1(nullptr, &fs, parent) {}

Form1::Form1(std::unique_ptr<FileServices> own, FileServices* given, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Label1(new QLabel(
          QStringLiteral("注：可拖进来多个文件，非 UTF-8 文件自动跳过，修改后覆盖原文件保存。"),
          this)),
      Label2(new QLabel(
          QStringLiteral("将 UTF-8 编码的文件拖进窗口来即可，源文件即会被去掉多余前缀字符。"),
          this)),
      Label3(new QLabel(QStringLiteral("执行结果："), this)),
      txtResult(new ReportView(this)),
      own_fs_(std::move(own)),
      session_(given ? *given : *own_fs_, *this) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Tavrel(v1.0)"));
  setWindowIcon(TavrelIcon());
  Label1->setObjectName(QStringLiteral("Label1"));
  Label2->setObjectName(QStringLiteral("Label2"));
  Label3->setObjectName(QStringLiteral("Label3"));
  txtResult->setObjectName(QStringLiteral("txtResult"));

  for (QLabel* label : {Label2, Label1, Label3}) {
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFocusPolicy(Qt::NoFocus);
  }

  QPalette palette = txtResult->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Button));
  txtResult->setPalette(palette);
  // Drops on the box go to the window, so every target behaves alike.
  txtResult->setAcceptDrops(false);
  txtResult->viewport()->setAcceptDrops(false);
  setAcceptDrops(true);
  OnPaste(this, [this] { StartDrop(DropOfClipboard()); });

  setTabOrder(Label2, Label3);
  setTabOrder(Label3, txtResult);
  setTabOrder(txtResult, Label1);

  // Esc stops a run, whichever control has the focus.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] { session_.Cancel(); });
  progress_.setInterval(kProgressMs);
  connect(&progress_, &QTimer::timeout, this, [this] { session_.Poll(); });

  LayOut();
  txtResult->setFocus();
}

Form1::~Form1() {
  session_.Stop();  // before anything the run reports to is gone
}

void Form1::LayOut() {
  QLabel* labels[] = {Label2, Label1, Label3};
  const FormRects f = LayOutForm(
      Px,
      [&](FormLabel which, int width) {
        const int needed = labels[static_cast<int>(which)]->heightForWidth(width);
        if (which != FormLabel::kLabel3) return needed;
        label3_height_ = std::max(label3_height_, needed);
        return label3_height_;
      },
      label3_wide_);
  auto set = [](QWidget* w, const Rect& r) { w->setGeometry(r.left, r.top, r.width, r.height); };
  set(Label2, f.label2);
  set(Label1, f.label1);
  set(Label3, f.label3);
  set(txtResult, f.result);
  setFixedSize(f.client_width, f.client_height);
}

void Form1::ShowLabel3(const NativeString& text) {
  Label3->setText(ReportForDisplay(text));
  label3_wide_ = true;
  LayOut();
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
  if (Busy()) {
    event->ignore();  // the cursor says no
  } else {
    AcceptAsCopy(event);
  }
}

void Form1::dragMoveEvent(QDragMoveEvent* event) {
  if (Busy()) {
    event->ignore();
  } else {
    AcceptAsCopy(event);
  }
}

void Form1::dropEvent(QDropEvent* event) {
  if (Busy()) {
    event->ignore();
    return;
  }
  AcceptAsCopy(event);
  StartDrop(DropOfMime(event->mimeData()));
}

void Form1::closeEvent(QCloseEvent* event) {
  session_.Stop();  // waits for the run to reach a safe point
  QWidget::closeEvent(event);
}

bool Form1::StartDrop(PathDrop drop) {
  return session_.Start(std::move(drop));
}

std::function<void()> Form1::Waker() {
  // The session then finds the run over and takes its report.
  return [this] { QMetaObject::invokeMethod(this, "PollRun", Qt::QueuedConnection); };
}

void Form1::ShowProgress(const NativeString& text, const RunCounts&, bool) {
  txtResult->setPlainText(ReportForDisplay(text));
}

void Form1::ShowReport(std::shared_ptr<const RunReport> report) {
  emit RunEnded();
  // The view makes only the rows on screen: the report is there at once.
  txtResult->ShowReport(std::move(report));
  session_.ReportShown();
  emit ReportShown();
}

}  // namespace tavrel
