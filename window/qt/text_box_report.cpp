#include "text_box_report.h"

#include <QScrollBar>

namespace tavrel {

QString ReportForDisplay(const NativeString& report) {
  // Names that are not valid UTF-8 show with U+FFFD here; the files
  // themselves were reached through their exact bytes.
  QString text = QString::fromUtf8(report.data(), static_cast<qsizetype>(report.size()));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

void TextBoxReport::ReplaceText(const NativeString& report) {
  box_->setPlainText(ReportForDisplay(report));
  box_->moveCursor(QTextCursor::Start);
  box_->verticalScrollBar()->setValue(0);
  box_->horizontalScrollBar()->setValue(0);
}

}  // namespace tavrel
