/*
 * Checks the Win32 form when no run is held: its texts and layout, its window and list styles, how
 * drops reach it and how its report shows and copies. Layout is given in twips and scaled by the
 * window's DPI, and each label may grow to fit its text, which pushes the controls below it down.
 * The fixture builds and shows a fresh Form1 and sandbox for each test. Its Drop helper returns
 * the OLE effect only after the run's report is in the list, so the tests that use it read final
 * text.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <gtest/gtest.h>

#include "form1.h"
#include "win_sandbox.h"
#include "win_window_helpers.h"

namespace tavrel::test {
namespace {

class Win32Window : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(form.Create(GetModuleHandleW(nullptr)));
    ShowWindow(form.hwnd(), SW_SHOWNORMAL);
  }

  // A drop as OLE delivers it, and its report once the run is over.
  DWORD Drop(DataObject& data) {
    const DWORD effect = OleDrop(form, data);
    // OleDrop returns as soon as the drop is accepted and the run goes on afterwards, so this wait
    // is what makes the report text final for the caller.
    EXPECT_TRUE(WaitForReport(form));
    return effect;
  }

  Form1 form;
  WinSandbox box;
};

TEST_F(Win32Window, ShowsItsTextsAtTheirPlacesWithNothingClipped) {
  EXPECT_EQ(Text(form.hwnd()), L"Tavrel(v1.0)");
  EXPECT_EQ(Text(form.Label2),
            L"将 UTF-8 编码的文件拖进窗口来即可，源文件即会被去掉多余前缀字符。");
  EXPECT_EQ(Text(form.Label1),
            L"注：可拖进来多个文件，非 UTF-8 文件自动跳过，修改后覆盖原文件保存。");
  EXPECT_EQ(Text(form.Label3), L"执行结果：");
  EXPECT_EQ(Text(form.txtResult), L"");

  const int dpi = static_cast<int>(GetDpiForWindow(form.hwnd()));
  // There are 1440 twips per inch, so at 96 DPI 120 twips is 8 px and 4815 twips is 321 px.
  auto px = [&](int twips) { return MulDiv(twips, dpi, 1440); };
  struct Expect {
    HWND w;
    int left, top, width, height;
  } expected[] = {{form.Label2, 120, 120, 4815, 375},
                  {form.Label1, 120, 600, 4815, 375},
                  {form.Label3, 120, 1200, 1095, 255},
                  {form.txtResult, 120, 1440, 4815, 2775}};
  // Counts the pixels by which the controls above have grown past their given heights. For
  // example, if Label2 draws 3 px taller than 375 twips, Label1's top is expected at px(600) + 3.
  int shift = 0;
  for (const Expect& e : expected) {
    RECT r;
    GetWindowRect(e.w, &r);
    MapWindowPoints(HWND_DESKTOP, form.hwnd(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, px(e.left));
    EXPECT_EQ(r.top, px(e.top) + shift) << "what is below a grown label moves down with it";
    EXPECT_EQ(r.right - r.left, px(e.width));
    // A control may be taller than given, when a label needs room for its text, but never shorter.
    EXPECT_GE(r.bottom - r.top, px(e.height));
    shift += (r.bottom - r.top) - px(e.height);
  }
  RECT client;
  GetClientRect(form.hwnd(), &client);
  EXPECT_EQ(client.right, px(5025));
  // The client height is the given 4290 twips plus all the growth added by the labels.
  EXPECT_EQ(client.bottom, px(4290) + shift);
}

TEST_F(Win32Window, IsFixedWithCloseButtonAndOneFocusableReadOnlyBox) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(form.hwnd(), GWL_STYLE));
  EXPECT_TRUE(style & WS_SYSMENU);
  // With no minimize or maximize box and no sizing border, the window keeps one size and offers
  // only the close button.
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
  // The report box: a virtual list in report style, one column, no header,
  // on the button face; nothing in it can be edited.
  wchar_t name[64] = {};
  GetClassNameW(form.txtResult, name, 64);
  EXPECT_EQ(std::wstring(name), WC_LISTVIEWW);
  const auto list = static_cast<DWORD>(GetWindowLongPtrW(form.txtResult, GWL_STYLE));
  // LVS_OWNERDATA makes the list virtual, so its rows are asked of the form on demand instead of
  // being stored as items.
  for (DWORD bit : {DWORD{LVS_REPORT}, DWORD{LVS_OWNERDATA}, DWORD{LVS_NOCOLUMNHEADER},
                    DWORD{LVS_SHOWSELALWAYS}, DWORD{WS_TABSTOP}}) {
    EXPECT_TRUE(list & bit) << std::hex << bit;
  }
  // Without LVS_SINGLESEL many rows can be selected at once, which the copy test below depends on.
  EXPECT_FALSE(list & (LVS_EDITLABELS | LVS_SINGLESEL));
  EXPECT_EQ(ListView_GetBkColor(form.txtResult), GetSysColor(COLOR_BTNFACE));
  for (HWND label : {form.Label1, form.Label2, form.Label3}) {
    EXPECT_FALSE(GetWindowLongPtrW(label, GWL_STYLE) & WS_TABSTOP);
  }
  // Tab order is creation order: Label2, Label3, txtResult, Label1.
  EXPECT_EQ(GetWindow(form.Label2, GW_HWNDNEXT), form.Label3);
  EXPECT_EQ(GetWindow(form.Label3, GW_HWNDNEXT), form.txtResult);
  EXPECT_EQ(GetWindow(form.txtResult, GW_HWNDNEXT), form.Label1);
}

TEST_F(Win32Window, AnOleDropOfFilesIsACopyAndShowsTheReport) {
  const std::wstring a = box.Write(L"a.txt", kMark + "a");
  const std::wstring folder = box.Mkdir(L"文件夹");
  const std::wstring b = box.Write(L"文件夹\\b.txt", "b");
  DataObject files({a, folder});
  EXPECT_EQ(Drop(files), DWORD{DROPEFFECT_COPY});
  EXPECT_EQ(Text(form.txtResult), Stripped(a) + Left(b));
  EXPECT_EQ(box.Read(L"a.txt"), "a");

  DataObject text({}, false);
  Drop(text);
  EXPECT_EQ(Text(form.txtResult), L"") << "a drop of something else clears the report";
}

TEST_F(Win32Window, FilesDroppedOnAnyTargetGiveTheSameReport) {
  const std::wstring file = box.Write(L"plain.txt", "x");
  for (HWND target : {form.hwnd(), form.Label1, form.Label2, form.Label3, form.txtResult}) {
    // Resetting the text each round means a pass proves that this round's drop wrote the report.
    SetWindowTextW(form.txtResult, L"old report");
    // WM_DROPFILES is sent straight to the main window and to each child in turn, so every one of
    // them must hand the drop to the same run.
    SendMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeHdrop({file})), 0);
    ASSERT_TRUE(WaitForReport(form));
    EXPECT_EQ(Text(form.txtResult), Left(file));
  }
}

// Longer than a text box takes at once (32K characters).
TEST_F(Win32Window, ALongReportIsShownWholeFromItsFirstLine) {
  std::vector<std::wstring> paths;
  std::wstring expected;
  // 2000 lines, each holding a full sandbox path, go past 32767 characters, as checked below.
  for (int i = 0; i < 2000; ++i) {
    paths.push_back(box.Write(L"f" + std::to_wstring(i), "x"));
    expected += Left(paths.back());
  }
  RECT before;
  GetWindowRect(form.txtResult, &before);
  // The focus is recorded before the drop, so the later check only asks that the drop leaves it
  // unchanged.
  const bool focused = GetFocus() == form.txtResult;
  DataObject files(paths);
  Drop(files);
  EXPECT_GT(expected.size(), 32767u);
  EXPECT_EQ(Text(form.txtResult), expected);
  EXPECT_EQ(ListView_GetTopIndex(form.txtResult), 0);

  EXPECT_TRUE(IsWindowVisible(form.txtResult));
  RECT after;
  GetWindowRect(form.txtResult, &after);
  EXPECT_TRUE(EqualRect(&before, &after)) << "the box stays where it was";
  EXPECT_EQ(GetWindow(form.Label3, GW_HWNDNEXT), form.txtResult) << "and in the tab order";
  EXPECT_EQ(GetWindow(form.txtResult, GW_HWNDNEXT), form.Label1);
  EXPECT_EQ(GetFocus() == form.txtResult, focused) << "the focus stays on the box";
}

// Rows selected with the mouse and the keys are copied as the report's text,
// whole lines each ended by CR LF, also a line longer than the list shows.
TEST_F(Win32Window, SelectedRowsAreCopiedAsTheReportsText) {
  std::vector<std::wstring> paths;
  std::vector<std::wstring> lines;
  for (int i = 0; i < 5; ++i) {
    paths.push_back(box.Write(L"f" + std::to_wstring(i), i % 2 ? kMark + "x" : "x"));
    lines.push_back(i % 2 ? Stripped(paths.back()) : Left(paths.back()));
  }
  // A 120-character folder name and a 150-character file name make a report line over 300
  // characters, wider than the list shows.
  const std::wstring deep = box.Mkdir(L"文件夹" + std::wstring(120, L'长'));
  paths.push_back(
      box.Write(deep.substr(box.Path().size() + 1) + L"\\" + std::wstring(150, L'名'), "x"));
  lines.push_back(Left(paths.back()));
  ASSERT_GT(lines.back().size(), 300u);
  DataObject files(paths);
  Drop(files);
  ASSERT_EQ(ListView_GetItemCount(form.txtResult), 6);
  auto joined = [&](std::initializer_list<int> rows) {
    std::wstring text;
    for (int row : rows) text += lines[static_cast<size_t>(row)];
    return text;
  };
  auto copied = [&] {
    // Clearing first means an old clipboard text cannot pass for this copy.
    ClearClipboard(form.hwnd());
    SendKey(form.txtResult, 'C', {VK_CONTROL});
    return Clipboard(form.hwnd());
  };
  HWND list = form.txtResult;
  SetFocus(list);
  ClickRow(list, 1);
  ClickRow(list, 3, MK_SHIFT);
  EXPECT_EQ(copied(), joined({1, 2, 3})) << "a Shift range";
  // The Ctrl-click on row 2 takes it out of the range 1 to 3, and the Ctrl-click on row 5 adds
  // that row.
  ClickRow(list, 2, MK_CONTROL);
  ClickRow(list, 5, MK_CONTROL);
  EXPECT_EQ(copied(), joined({1, 3, 5})) << "Ctrl adds and takes away; the whole long line";
  SendKey(list, VK_HOME);
  SendKey(list, VK_DOWN, {VK_SHIFT});
  EXPECT_EQ(copied(), joined({0, 1})) << "a range by the keys";
  SendKey(list, VK_END);
  SendKey(list, VK_PRIOR, {VK_SHIFT});
  EXPECT_EQ(copied(), joined({0, 1, 2, 3, 4, 5})) << "Shift+Page Up from the end";
  // After Shift+Page Up the focus is on row 0, so a plain Up keeps it there and leaves that row as
  // the only one selected.
  SendKey(list, VK_UP);
  EXPECT_EQ(copied(), joined({0})) << "a plain key selects one row";
  SendKey(list, 'A', {VK_CONTROL});
  EXPECT_EQ(copied(), joined({0, 1, 2, 3, 4, 5})) << "Ctrl+A";
}

}  // namespace
}  // namespace tavrel::test
