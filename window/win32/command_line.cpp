/*
 * Turns command-line arguments into full paths and defers their drop until the window's message
 * loop runs. DropWhenShown parks the paths in a PendingDrop owned by a window subclass, then posts
 * a registered message. PendingProc frees that PendingDrop exactly once: either when the message
 * arrives and the drop starts, or on WM_NCDESTROY if the window closes first.
 */
#include "command_line.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "form1.h"

namespace tavrel {
namespace {

// "C:\...", "C:/...", "\\server\..." and "\\?\..." name the same file
// whatever the current folder is; anything else is taken from it.
bool IsFull(const std::wstring& path) {
  auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  // UNC paths and "\\?\" paths begin with two separators.
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
  // "C:\x" is full, but "C:x" is relative to drive C's current folder, so it is not.
  return path.size() >= 3 && path[1] == L':' && separator(path[2]);
}

std::wstring Full(const std::wstring& path) {
  if (path.empty() || IsFull(path)) return path;
  // Any length: ask for the size first.
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  // The second call returns the length without the terminator. A length as large as the buffer
  // means the path grew between the calls, so the argument is kept as given.
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return full;
}

struct PendingDrop {
  Form1* form;
  std::vector<std::wstring> paths;
};

// Registered when the program starts; the same name gives the same value in every process.
const UINT kDropMessage = RegisterWindowMessageW(L"Tavrel.CommandLineDrop");
constexpr UINT_PTR kSubclassId = 0x7461;  // one pending drop per window

LRESULT CALLBACK PendingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                             DWORD_PTR data) {
  auto* pending = reinterpret_cast<PendingDrop*>(data);
  if (msg == kDropMessage) {
    // The subclass is removed and PendingDrop freed before StartDrop, so the drop runs only once.
    // StartDrop's result is ignored: a busy window simply refuses it.
    RemoveWindowSubclass(hwnd, PendingProc, id);
    Form1* form = pending->form;
    PathDrop drop(std::move(pending->paths));
    delete pending;
    form->StartDrop(std::move(drop));
    return 0;
  }
  if (msg == WM_NCDESTROY) {  // closed before the drop could run
    RemoveWindowSubclass(hwnd, PendingProc, id);
    delete pending;
  }
  return DefSubclassProc(hwnd, msg, wparam, lparam);
}

}  // namespace

std::vector<std::wstring> PathsOfCommandLine(const wchar_t* command_line) {
  std::vector<std::wstring> paths;
  int count = 0;
  // Arguments are split by the shell's quoting rules. Index 0 is the program, so the loop starts
  // at 1; a null result gives no paths.
  wchar_t** arguments = CommandLineToArgvW(command_line, &count);
  if (arguments == nullptr) return paths;
  for (int i = 1; i < count; ++i) paths.push_back(Full(arguments[i]));
  // Full has copied every argument, so the array can go.
  LocalFree(arguments);
  return paths;
}

void DropWhenShown(Form1& form, std::vector<std::wstring> paths) {
  if (paths.empty()) return;
  auto* pending = new PendingDrop{&form, std::move(paths)};
  if (!SetWindowSubclass(form.hwnd(), PendingProc, kSubclassId,
                         reinterpret_cast<DWORD_PTR>(pending))) {
    // Without the subclass, nothing would ever free the pending drop or handle the message, so the
    // drop is dropped.
    delete pending;
    return;
  }
  // Posted, not sent, so it is handled only once the message loop pumps, after the window is
  // shown.
  PostMessageW(form.hwnd(), kDropMessage, 0, 0);
}

}  // namespace tavrel
