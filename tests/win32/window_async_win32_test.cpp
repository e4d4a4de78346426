// The Win32 window while a run goes on: the drop returns at once, progress
// shows until the report replaces it, a second drop is refused, and Esc or a
// close stops the run with every file whole and an honest report.
#include <gtest/gtest.h>

#include <memory>

#include "form1.h"
#include "gated_file_services.h"
#include "win_sandbox.h"
#include "win_window_helpers.h"

namespace tavrel::test {
namespace {

struct TreeFile {
  std::wstring rel, path;
  std::string content;
  bool marked;
};

TreeFile Add(const WinSandbox& box, const std::wstring& rel, bool marked) {
  const std::string content = (marked ? kMark : "") + "content";
  return {rel, box.Write(rel, content), content, marked};
}

std::vector<std::wstring> PathsOf(const std::vector<TreeFile>& files) {
  std::vector<std::wstring> paths;
  for (const TreeFile& f : files) paths.push_back(f.path);
  return paths;
}

// Every file is either as it was or stripped whole, and no new file is left.
void ExpectWhole(const WinSandbox& box, const std::vector<TreeFile>& files, std::size_t folders) {
  for (const TreeFile& f : files) {
    const std::string now = box.Read(f.rel);
    if (now != f.content) {
      EXPECT_EQ(now, f.content.substr(kMark.size())) << f.path;
    }
  }
  EXPECT_EQ(box.AllNames().size(), files.size() + folders) << "no new file left behind";
}

RECT Placed(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(w), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The height a label's text takes at `width`, as the label draws it.
int TextHeight(HWND label, int width) {
  const std::wstring text = Text(label);
  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
  RECT r{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  return r.bottom - r.top;
}

class Win32AsyncWindow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(form.Create(GetModuleHandleW(nullptr)));
    ShowWindow(form.hwnd(), SW_SHOWNORMAL);
  }

  // Runs are held when they open a file whose path has "held" in it.
  GatedFileServices gate{"Open", L"held"};
  Form1 form{gate};
  OpenOnExit open_on_exit{gate};
  WinSandbox box;
};

TEST_F(Win32AsyncWindow, TheDropReturnsAtOnceAndProgressShowsUntilTheReport) {
  box.Mkdir(L"held");
  const std::vector<TreeFile> files = {Add(box, L"a1", true), Add(box, L"a2", true),
                                       Add(box, L"a3", false), Add(box, L"held\\b4", true),
                                       Add(box, L"held\\b5", false)};
  DataObject data(PathsOf(files));
  EXPECT_EQ(OleDrop(form, data), DWORD{DROPEFFECT_COPY});
  ASSERT_TRUE(gate.WaitUntilHeld()) << "the run goes on after the drop has returned";
  EXPECT_TRUE(form.Busy());
  EXPECT_EQ(box.Read(L"held\\b4"), files[3].content);
  EXPECT_TRUE(PumpUntil([&] {
    return Text(form.Label3) == L"执行结果：正在处理，按 Esc 键可取消";
  })) << Text(form.Label3).size();

  const std::wstring progress =
      L"共 5 个文件\r\n已检查 3 个（60%），已去除标记 2 个\r\n当前文件夹：" + box.Path(L"held");
  EXPECT_TRUE(PumpUntil([&] { return Text(form.txtResult).starts_with(progress); }))
      << Text(form.txtResult).size();

  gate.Release();
  ASSERT_TRUE(WaitForReport(form));
  EXPECT_EQ(Text(form.txtResult), Stripped(files[0].path) + Stripped(files[1].path) +
                                      Left(files[2].path) + Stripped(files[3].path) +
                                      Left(files[4].path))
      << "the report alone replaces the progress";
  EXPECT_EQ(Text(form.Label3), L"执行结果：已去除 3 个，无标记 2 个，失败 0 个");
  const RECT label3 = Placed(form.Label3);
  EXPECT_GE(label3.bottom - label3.top, TextHeight(form.Label3, label3.right - label3.left))
      << "text clipped";
}

TEST_F(Win32AsyncWindow, ADropDuringARunIsRefusedAndChangesNothing) {
  const std::wstring held = box.Write(L"held", kMark + "first");
  const std::wstring other = box.Write(L"other", kMark + "other");
  DataObject first({held});
  OleDrop(form, first);
  ASSERT_TRUE(gate.WaitUntilHeld());

  DataObject second({other});
  EXPECT_EQ(OleOffer(form, second), DWORD{DROPEFFECT_NONE}) << "the cursor says no";
  EXPECT_EQ(OleDrop(form, second), DWORD{DROPEFFECT_NONE});
  SendMessageW(form.txtResult, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeHdrop({other})), 0);
  EXPECT_FALSE(form.StartDrop(PathDrop({other})));

  gate.Release();
  ASSERT_TRUE(WaitForReport(form));
  EXPECT_EQ(Text(form.txtResult), Stripped(held));
  EXPECT_EQ(box.Read(L"other"), kMark + "other");

  EXPECT_EQ(OleOffer(form, second), DWORD{DROPEFFECT_COPY});
  EXPECT_EQ(OleDrop(form, second), DWORD{DROPEFFECT_COPY});
  ASSERT_TRUE(WaitForReport(form));
  EXPECT_EQ(Text(form.txtResult), Stripped(other));
}

// Esc on the report box or on the window, or a close: the run stops at its
// next safe point and the files after it are left as they were. The run is
// held at b2 until its stop has been asked for: c3 is never reached.
TEST(Win32AsyncWindowStop, EscOrACloseStopsTheRun) {
  enum class How { kEscInTheBox, kEscOnTheWindow, kClose };
  for (How how : {How::kEscInTheBox, How::kEscOnTheWindow, How::kClose}) {
    SCOPED_TRACE(static_cast<int>(how));
    WinSandbox box;
    box.Mkdir(L"held");
    const std::vector<TreeFile> files = {Add(box, L"a1", true), Add(box, L"held\\b2", true),
                                         Add(box, L"c3", true), Add(box, L"c4", false)};
    GatedFileServices held("Open", L"held");
    auto form = std::make_unique<Form1>(held);
    OpenOnExit open_on_exit(held);
    ASSERT_TRUE(form->Create(GetModuleHandleW(nullptr)));
    ShowWindow(form->hwnd(), SW_SHOWNORMAL);
    DataObject data(PathsOf(files));
    OleDrop(*form, data);
    ASSERT_TRUE(held.WaitUntilHeld());

    if (how == How::kClose) {
      // The close waits for the run; its stop opens the gate.
      ASSERT_TRUE(held.WaitUntilStopKnown()) << "a1 is being copied";
      SendMessageW(form->hwnd(), WM_CLOSE, 0, 0);
      EXPECT_EQ(form->hwnd(), nullptr) << "the window is gone";
      std::vector<std::string> then;
      for (const TreeFile& f : files) then.push_back(box.Read(f.rel));
      const std::size_t names = box.AllNames().size();
      // The run was over when the close returned: with the gate open and the
      // form gone (which waits for any run left), nothing has changed.
      held.Release();
      form.reset();
      for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(box.Read(files[i].rel), then[i]);
      EXPECT_EQ(box.AllNames().size(), names);
      ExpectWhole(box, files, 1);
      EXPECT_EQ(then[2], files[2].content) << "not reached";
      MSG quit;
      PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);  // the closed window's
      continue;
    }
    SendMessageW(how == How::kEscInTheBox ? form->txtResult : form->hwnd(), WM_KEYDOWN, VK_ESCAPE,
                 0);
    EXPECT_EQ(Text(form->Label3), L"执行结果：正在取消……");
    held.Release();
    ASSERT_TRUE(WaitForReport(*form));
    const std::wstring report = Text(form->txtResult);
    ExpectWhole(box, files, 1);
    // Whatever was done is reported as done, and nothing else: a file is
    // stripped or "已取消" as its bytes say; c3 was never stripped, and the
    // unmarked c4 was examined ahead or not reached.
    auto done = [&](std::size_t i) {
      return box.Read(files[i].rel) == files[i].content ? Failed(files[i].path, L"已取消")
                                                        : Stripped(files[i].path);
    };
    const std::wstring c4 = report.find(Left(files[3].path)) != std::wstring::npos
                                ? Left(files[3].path)
                                : Failed(files[3].path, L"已取消");
    EXPECT_EQ(report, done(0) + done(1) + Failed(files[2].path, L"已取消") + c4);
    EXPECT_EQ(box.Read(L"c3"), files[2].content);
  }
}

}  // namespace
}  // namespace tavrel::test
