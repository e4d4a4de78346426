// The report box of the core, shown in a Win32 EDIT control.
#pragma once

#include <windows.h>

#include "drop_run.h"

namespace tavrel {

class EditReport final : public ReportBox {
 public:
  explicit EditReport(HWND edit) : edit_(edit) {}
  void ReplaceText(const NativeString& report) override;

 private:
  HWND edit_;
};

}  // namespace tavrel
