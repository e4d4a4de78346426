#include "text_box_report.h"

namespace tavrel {

QString ReportForDisplay(NativeView report) {
  // Names that are not valid UTF-8 show with U+FFFD here; the files
  // themselves were reached through their exact bytes.
  QString text = QString::fromUtf8(report.data(), static_cast<qsizetype>(report.size()));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

}  // namespace tavrel
