// Paste is a drop: Ctrl+V or Shift+Insert in Tavrel.exe's window with files
// copied in Explorer (CF_HDROP) runs a drop of them; anything else on the
// clipboard clears the report, as a drop of it does.
#include <windows.h>

#include <gtest/gtest.h>

#include "form1.h"
#include "win_sandbox.h"
#include "win_ui.h"

namespace tavrel::test {
namespace {

void SetClipboard(HWND owner, UINT format, HGLOBAL data) {
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  SetClipboardData(format, data);
  CloseClipboard();
}

HGLOBAL UnicodeText(const std::wstring& text) {
  HGLOBAL memory = GlobalAlloc(GHND, (text.size() + 1) * sizeof(wchar_t));
  std::copy(text.begin(), text.end(), static_cast<wchar_t*>(GlobalLock(memory)));
  GlobalUnlock(memory);
  return memory;
}

// Keys as the keyboard sends them, to the window that has the focus.
void Press(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  for (WORD key : keys) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = key;
    if (key == VK_INSERT) in.ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
    inputs.push_back(in);
  }
  for (auto it = keys.end(); it != keys.begin();) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = *--it;
    in.ki.dwFlags = KEYEVENTF_KEYUP | (*it == VK_INSERT ? KEYEVENTF_EXTENDEDKEY : 0);
    inputs.push_back(in);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

class Win32Paste : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(form.Create(GetModuleHandleW(nullptr)));
    ShowWindow(form.hwnd(), SW_SHOWNORMAL);
    SetForegroundWindow(form.hwnd());
    SetFocus(form.txtResult);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == form.txtResult; }));
  }
  bool Shows(const std::wstring& expected) {
    return PumpUntil([&] { return Text(form.txtResult) == expected; });
  }
  Form1 form;
  WinSandbox box;
};

TEST_F(Win32Paste, CopiedFilesArePastedWithCtrlVOrShiftInsert) {
  struct Keys {
    const char* name;
    std::initializer_list<WORD> keys;
  } cases[] = {{"Ctrl+V", {VK_CONTROL, 'V'}}, {"Shift+Insert", {VK_SHIFT, VK_INSERT}}};
  for (const Keys& k : cases) {
    SCOPED_TRACE(k.name);
    const std::wstring a = box.Write(L"中文 名.txt", kMark + "a");
    const std::wstring folder = box.Mkdir(L"文件夹");
    const std::wstring b = box.Write(L"文件夹\\b.txt", "b");
    SetClipboard(form.hwnd(), CF_HDROP, MakeHdrop({a, folder}));
    SetWindowTextW(form.txtResult, L"old report");
    Press(k.keys);
    EXPECT_TRUE(Shows(Stripped(a) + Left(b))) << testing::PrintToString(Text(form.txtResult));
    EXPECT_EQ(box.Read(L"中文 名.txt"), "a");
  }
}

TEST_F(Win32Paste, TextOnTheClipboardClearsTheReport) {
  const std::wstring a = box.Write(L"a.txt", kMark + "a");
  SetClipboard(form.hwnd(), CF_UNICODETEXT, UnicodeText(a));  // a path as text: not a file list
  SetWindowTextW(form.txtResult, L"old report");
  Press({VK_CONTROL, 'V'});
  EXPECT_TRUE(Shows(L""));
  EXPECT_EQ(box.Read(L"a.txt"), kMark + "a");
}

}  // namespace
}  // namespace tavrel::test
