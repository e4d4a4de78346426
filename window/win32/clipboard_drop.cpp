/*
 * Treats a paste as a drop: DropOfClipboard reads the clipboard's file list, and OnPaste
 * subclasses a box so that paste keys and WM_PASTE call one callback. The callback is heap-owned
 * by the subclass and deleted when the box is destroyed.
 */
#include "clipboard_drop.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "clipboard_open.h"
#include "hdrop_content.h"

namespace tavrel {
namespace {

bool Down(int key) {
  // The high bit of GetKeyState, a negative SHORT, means the key was down when the current message
  // was queued.
  return GetKeyState(key) < 0;
}

bool IsPasteKey(WPARAM key) {
  const bool ctrl = Down(VK_CONTROL), shift = Down(VK_SHIFT), alt = Down(VK_MENU);
  // Any combination with Alt is not a paste.
  if (alt) return false;
  return (key == 'V' && ctrl && !shift) || (key == VK_INSERT && shift && !ctrl);
}

constexpr wchar_t kCtrlV = 0x16;  // the character TranslateMessage makes of Ctrl+V
constexpr UINT_PTR kSubclassId = 0x7470;

LRESULT CALLBACK PasteProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                           DWORD_PTR data) {
  // The function that OnPaste allocated for this box.
  auto* paste = reinterpret_cast<std::function<void()>*>(data);
  switch (msg) {
    case WM_KEYDOWN:
      if (!IsPasteKey(wparam)) break;
      (*paste)();
      return 0;
    case WM_CHAR:
      if (wparam == kCtrlV) return 0;  // handled on its key; a read-only box would beep
      break;
    case WM_PASTE:
      (*paste)();
      return 0;
    case WM_NCDESTROY:
      // The subclass is removed before the callback is freed, so no later message reaches a
      // deleted function.
      RemoveWindowSubclass(hwnd, PasteProc, id);
      delete paste;
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, msg, wparam, lparam);
}

}  // namespace

PathDrop DropOfClipboard(HWND owner) {
  if (!OpenClipboardSoon(owner)) return {};
  // The handle belongs to the clipboard, so the drop is built from it before CloseClipboard, and
  // it is not freed here.
  PathDrop drop = DropOfHdrop(static_cast<HDROP>(GetClipboardData(CF_HDROP)));
  CloseClipboard();
  return drop;
}

void OnPaste(HWND box, std::function<void()> paste) {
  auto* owned = new std::function<void()>(std::move(paste));
  // Without the subclass, WM_NCDESTROY would never free the callback, so it is freed here, and
  // paste then does nothing in this box.
  if (!SetWindowSubclass(box, PasteProc, kSubclassId, reinterpret_cast<DWORD_PTR>(owned))) {
    delete owned;
  }
}

}  // namespace tavrel
