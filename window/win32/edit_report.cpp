#include "edit_report.h"

namespace tavrel {

void EditReport::ReplaceText(const NativeString& report) {
  // CR LF is the EDIT control's own line break; show from the first line.
  SetWindowTextW(edit_, report.c_str());
  SendMessageW(edit_, EM_SETSEL, 0, 0);
  SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
}

}  // namespace tavrel
