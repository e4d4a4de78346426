// Helpers for the tests of the Win32 window: its texts, CF_HDROP blocks as
// the shell makes them, and a message loop that runs until a test's
// expectation holds (a drop's report may come after StartDrop returns).
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace tavrel::test {

std::wstring Text(HWND w);

// The built Tavrel.exe (TAVREL_EXE), as a Windows path: under wine a Unix
// path is reached through drive Z:.
std::wstring TavrelExe();

// DROPFILES, then the paths, each ended by a zero, and one more zero at the
// end; a movable global block that whoever takes it frees.
HGLOBAL MakeHdrop(const std::vector<std::wstring>& paths);

// Dispatches this thread's messages until `done()` holds, for 10 s at most
// (or `ms`); whether it held.
bool PumpUntil(const std::function<bool()>& done, DWORD ms = 10'000);

// A key pressed and let go in `w`, with `held` down as GetKeyState answers
// from this thread's state.
void SendKey(HWND w, WPARAM key, std::initializer_list<int> held = {});
// Where a click on a list view's `row` lands, in its client coordinates.
LPARAM RowPoint(HWND list, int row);
// A click on that row, with `keys` (MK_SHIFT, MK_CONTROL) held.
void ClickRow(HWND list, int row, WPARAM keys = 0);

// The clipboard's text, opened for `owner` ("(clipboard busy)" while another
// window holds it open), and emptying it.
std::wstring Clipboard(HWND owner = nullptr);
void ClearClipboard(HWND owner = nullptr);

}  // namespace tavrel::test
