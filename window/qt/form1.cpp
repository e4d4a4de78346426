#include "form1.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>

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

}  // namespace

Form1::Form1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Label1(new QLabel(
          QStringLiteral("注：可拖进来多个文件，非 UTF-8 文件自动跳过，修改后覆盖原文件保存。"),
          this)),
      Label2(new QLabel(
          QStringLiteral("将 UTF-8 编码的文件拖进窗口来即可，源文件即会被去掉多余前缀字符。"),
          this)),
      Label3(new QLabel(QStringLiteral("执行结果："), this)),
      txtResult(new QPlainTextEdit(this)),
      fs_(MakePlatformFileServices()),
      run_(*fs_) {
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

  txtResult->setReadOnly(true);
  txtResult->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  txtResult->setLineWrapMode(QPlainTextEdit::NoWrap);
  txtResult->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtResult->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtResult->setFocusPolicy(Qt::StrongFocus);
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

  LayOut();
  txtResult->setFocus();
}

Form1::~Form1() = default;

void Form1::LayOut() {
  QLabel* labels[] = {Label2, Label1, Label3};
  const FormRects f = LayOutForm(Px, [&](FormLabel which, int width) {
    return labels[static_cast<int>(which)]->heightForWidth(width);
  });
  auto set = [](QWidget* w, const Rect& r) { w->setGeometry(r.left, r.top, r.width, r.height); };
  set(Label2, f.label2);
  set(Label1, f.label1);
  set(Label3, f.label3);
  set(txtResult, f.result);
  setFixedSize(f.client_width, f.client_height);
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
  AcceptAsCopy(event);
}

void Form1::dragMoveEvent(QDragMoveEvent* event) {
  AcceptAsCopy(event);
}

void Form1::dropEvent(QDropEvent* event) {
  AcceptAsCopy(event);
  StartDrop(DropOfMime(event->mimeData()));
}

void Form1::StartDrop(PathDrop drop) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  TextBoxReport box(txtResult);
  run_.HandleDrop(drop, box);
  QGuiApplication::restoreOverrideCursor();
}

}  // namespace tavrel
