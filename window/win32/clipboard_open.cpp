#include "clipboard_open.h"

namespace tavrel {

bool OpenClipboardSoon(HWND owner) {
  // Held briefly, the window's thread stays within its 50 ms.
  for (int attempt = 0; !OpenClipboard(owner); ++attempt) {
    if (attempt == 4) return false;
    Sleep(10);
  }
  return true;
}

}  // namespace tavrel
