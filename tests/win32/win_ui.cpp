/*
 * Drives the window from the test thread and reads it back. Text reads a list view's rows, or any
 * other window's text. TavrelExe turns the build's exe path into a Windows path, and MakeHdrop
 * builds a CF_HDROP block. Keys and clicks are sent with SendMessageW, so they are handled before
 * the call returns, with modifiers taken from the thread keyboard state that SendKey sets.
 * PumpUntil dispatches messages until a condition holds, and the clipboard helpers read and empty
 * the clipboard.
 */
#include "win_ui.h"

// After windows.h, which it needs.
#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <string_view>

namespace tavrel::test {

std::wstring Text(HWND w) {
  wchar_t name[64] = {};
  GetClassNameW(w, name, 64);
  if (std::wstring_view(name) == WC_LISTVIEWW) {
    // The report box: its rows, each ended by CR LF as the report has them.
    std::wstring text;
    const auto rows = static_cast<int>(SendMessageW(w, LVM_GETITEMCOUNT, 0, 0));
    // One buffer of 32,768 characters is reused for every row. LVM_GETITEMTEXTW returns the number
    // of characters it copied.
    std::wstring row(32768, L'\0');
    for (int i = 0; i < rows; ++i) {
      LVITEMW item{};
      item.iSubItem = 0;
      item.pszText = row.data();
      item.cchTextMax = static_cast<int>(row.size());
      const auto n = static_cast<size_t>(SendMessageW(w, LVM_GETITEMTEXTW, static_cast<WPARAM>(i),
                                                      reinterpret_cast<LPARAM>(&item)));
      text.append(row.data(), n);
      text += L"\r\n";
    }
    return text;
  }
  const auto length = static_cast<int>(SendMessageW(w, WM_GETTEXTLENGTH, 0, 0));
  // One extra character leaves room for WM_GETTEXT's terminating zero, which the resize then
  // drops.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  SendMessageW(w, WM_GETTEXT, static_cast<WPARAM>(length + 1),
               reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

std::wstring TavrelExe() {
  std::string exe = TAVREL_EXE;
  // A Unix path is reached through drive Z:, with the slashes turned around: "/a/b.exe" becomes
  // "Z:\a\b.exe".
  if (exe.starts_with('/')) exe = "Z:" + exe;
  std::wstring path(exe.begin(), exe.end());
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
  return path;
}

HGLOBAL MakeHdrop(const std::vector<std::wstring>& paths) {
  size_t chars = 1;
  // One zero per path plus the final zero. For {"a","bc"} that is 1 + 2 + 3 = 6 characters.
  for (const std::wstring& p : paths) chars += p.size() + 1;
  // GHND zeroes the block, so the loop only copies the paths and steps past each zero.
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
  // pFiles is the offset from the start of the block to the first path, which sits right after the
  // header.
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  auto* out = reinterpret_cast<wchar_t*>(header + 1);
  for (const std::wstring& p : paths) {
    std::copy(p.begin(), p.end(), out);
    out += p.size() + 1;
  }
  GlobalUnlock(memory);
  return memory;
}

bool PumpUntil(const std::function<bool()>& done, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (!done()) {
    if (GetTickCount64() >= end) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Waits up to 10 ms for new input before checking the condition again.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

void SendKey(HWND w, WPARAM key, std::initializer_list<int> held) {
  BYTE state[256] = {};
  // The high bit marks a key as down for GetKeyState.
  for (int k : held) state[k] = 0x80;
  SetKeyboardState(state);
  SendMessageW(w, WM_KEYDOWN, key, 1);
  // The key-up message's lParam has the previous-state and transition bits set, with a repeat
  // count of 1. The state is then cleared so that later keys do not see the modifiers.
  SendMessageW(w, WM_KEYUP, key, 0xC0000001);
  BYTE none[256] = {};
  SetKeyboardState(none);
}

LPARAM RowPoint(HWND list, int row) {
  RECT r{};
  ListView_GetItemRect(list, row, &r, LVIR_BOUNDS);
  // 5 px in from the row's left edge, at its vertical middle.
  return MAKELPARAM(r.left + 5, (r.top + r.bottom) / 2);
}

void ClickRow(HWND list, int row, WPARAM keys) {
  const LPARAM at = RowPoint(list, row);
  SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
  SendMessageW(list, WM_LBUTTONUP, keys, at);
}

std::wstring Clipboard(HWND owner) {
  std::wstring text;
  if (!OpenClipboard(owner)) return L"(clipboard busy)";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    // The text is copied before the block is unlocked.
    text = static_cast<const wchar_t*>(GlobalLock(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

void ClearClipboard(HWND owner) {
  if (OpenClipboard(owner)) {
    EmptyClipboard();
    CloseClipboard();
  }
}

}  // namespace tavrel::test
