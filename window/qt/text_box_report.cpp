#include "text_box_report.h"

#include <utility>

namespace tavrel {

QString ReportForDisplay(const NativeString& report) {
  // Names that are not valid UTF-8 show with U+FFFD here; the files
  // themselves were reached through their exact bytes.
  QString text = QString::fromUtf8(report.data(), static_cast<qsizetype>(report.size()));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

void ReportHandOver::ReplaceText(const NativeString& report) {
  QString text = ReportForDisplay(report);  // on the worker, off the window's time
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
}

QString ReportHandOver::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(text_, QString());
}

}  // namespace tavrel
