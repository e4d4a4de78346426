// The report box of the core, shown in a Qt text box.
#pragma once

#include <QPlainTextEdit>

#include "drop_run.h"

namespace tavrel {

class TextBoxReport final : public ReportBox {
 public:
  explicit TextBoxReport(QPlainTextEdit* box) : box_(box) {}
  void ReplaceText(const NativeString& report) override;

 private:
  QPlainTextEdit* box_;
};

// The report as the box shows it: one line break for each CR LF.
QString ReportForDisplay(const NativeString& report);

}  // namespace tavrel
