// Tavrel.exe's own window, driven from outside as a user drives it: a click on
// the report's first row, Shift+Down, Ctrl+C, Ctrl+A, Ctrl+C, with real input
// (SendInput), and the clipboard's text read back.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "win_sandbox.h"
#include "win_ui.h"

namespace tavrel::test {
namespace {

// Carries the process to match into the enumeration callback through its LPARAM, and the window
// found back out.
struct Found {
  DWORD process;
  HWND window;
};

// Returns the first top-level window of that process whose class is TavrelForm1, or null;
// returning FALSE stops the enumeration at the match.
HWND WindowOf(DWORD process) {
  Found found{process, nullptr};
  EnumWindows(
      [](HWND w, LPARAM data) -> BOOL {
        auto& f = *reinterpret_cast<Found*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        wchar_t name[64] = {};
        GetClassNameW(w, name, 64);
        if (owner != f.process || std::wstring(name) != L"TavrelForm1") return TRUE;
        f.window = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.window;
}

// Presses all keys in order, then releases them in reverse, so {Shift, Down} becomes Shift down,
// Down down, Down up, Shift up, with the modifier held throughout.
void Keys(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  for (WORD k : keys) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = k;
    inputs.push_back(in);
  }
  for (auto it = keys.end(); it != keys.begin();) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = *--it;
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(in);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void ClickAt(POINT at) {
  INPUT in[3] = {};
  for (INPUT& i : in) i.type = INPUT_MOUSE;
  // Absolute coordinates run from 0 to 65535 across the primary screen, so the last pixel column,
  // width − 1, maps to 65535.
  in[0].mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  in[0].mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(3, in, sizeof(INPUT));
}

// The clipboard's text once the window has written it: read only after the
// clipboard has changed, so the reads do not hold it open while it copies.
std::wstring CopiedAfter(DWORD copies) {
  std::wstring text;
  PumpUntil([&] {
    // An unchanged sequence number means the window has not copied yet; empty or busy text also
    // keeps the pump going. If PumpUntil gives up, the last text read is returned.
    if (GetClipboardSequenceNumber() == copies) return false;
    text = Clipboard();
    return !text.empty() && text != L"(clipboard busy)";
  });
  return text;
}

TEST(Win32ProgramReport, RowsSelectedWithMouseAndKeysAreCopiedAsTheReportsText) {
  WinSandbox box;
  std::vector<std::wstring> lines;
  std::wstring names;
  // Only file 1 carries the mark, giving the one stripped and three unmarked rows the summary
  // label expects.
  for (int i = 0; i < 4; ++i) {
    const std::wstring name = L"文件" + std::to_wstring(i) + L".txt";
    const std::wstring path = box.Write(name, i == 1 ? kMark + "x" : "x");
    lines.push_back(i == 1 ? Stripped(path) : Left(path));
    names += L" " + name;
  }
  const std::wstring program = TavrelExe();
  // The file names are relative; the sandbox is made the child's working folder so they resolve.
  std::wstring command_line = L"\"" + program + L"\"" + names;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                             nullptr, box.Path().c_str(), &startup, &process));
  HWND window = nullptr;
  HWND list = nullptr;
  HWND label3 = nullptr;
  EXPECT_TRUE(PumpUntil(
      [&] {
        window = WindowOf(process.dwProcessId);
        if (!window) return false;
        list = FindWindowExW(window, nullptr, WC_LISTVIEWW, nullptr);
        label3 = FindWindowExW(window, nullptr, L"STATIC",
                               L"执行结果：已去除 1 个，无标记 3 个，失败 0 个");
        return list && label3 && SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 4;
      },
      20'000))
      << "no report of four rows";
  if (list && label3) {
    SetForegroundWindow(window);
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == window; }));
    // List client coordinates near the top left, converted to screen coordinates because the click
    // is sent at a screen position.
    POINT first_row{12, 5};
    ClientToScreen(list, &first_row);
    ClearClipboard();
    // Cleared first and sampled after, so only a copy made by the keys below changes the number.
    DWORD copies = GetClipboardSequenceNumber();
    ClickAt(first_row);
    Keys({VK_SHIFT, VK_DOWN});
    Keys({VK_CONTROL, 'C'});
    const std::wstring two = lines[0] + lines[1];
    EXPECT_EQ(CopiedAfter(copies), two);
    ClearClipboard();
    copies = GetClipboardSequenceNumber();
    Keys({VK_CONTROL, 'A'});
    Keys({VK_CONTROL, 'C'});
    const std::wstring all = lines[0] + lines[1] + lines[2] + lines[3];
    EXPECT_EQ(CopiedAfter(copies), all);
  }
  // Closed politely, then killed if it has not ended within 10 seconds, and both handles released
  // in either case.
  PostMessageW(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.hProcess, 10'000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 0);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace
}  // namespace tavrel::test
