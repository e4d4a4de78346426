// Paths on Tavrel.exe's command line are a drop: what Explorer passes for
// files dropped on its icon, a shortcut or Send To, read as UTF-16, relative
// ones from the folder it started in; and Tavrel.exe itself started so.
#include <windows.h>

#include <gtest/gtest.h>

#include "command_line.h"
#include "form1.h"
#include "win_sandbox.h"
#include "win_ui.h"

namespace tavrel::test {
namespace {

// Runs the test with `folder` as the current folder.
class InFolder {
 public:
  // The first call returns the size including the terminating null; the second returns the length
  // without it, so the second resize drops that null before the destructor hands old_ back.
  explicit InFolder(const std::wstring& folder) {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    old_.resize(size);
    old_.resize(GetCurrentDirectoryW(size, old_.data()));
    SetCurrentDirectoryW(folder.c_str());
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
  // Restores the saved folder so later tests start where they did; copying is deleted so the
  // restore runs once.
  ~InFolder() { SetCurrentDirectoryW(old_.c_str()); }

 private:
  std::wstring old_;
};

// Everything before the last backslash: "C:\box\t" gives "C:\box".
std::wstring Parent(const std::wstring& path) {
  return path.substr(0, path.find_last_of(L'\\'));
}

TEST(Win32CommandLine, ArgumentsAreWholeUtf16PathsInOrderRelativeOnesMadeFull) {
  WinSandbox box;
  InFolder in(box.Path());
  struct Case {
    const wchar_t* command_line;
    std::vector<std::wstring> paths;
  } cases[] = {
      {LR"("C:\Program Files\Tavrel\Tavrel.exe" 中文名.txt "带 空格\a b.txt" C:\abs\x.txt)",
       {box.Path(L"中文名.txt"), box.Path(L"带 空格\\a b.txt"), L"C:\\abs\\x.txt"}},
      {LR"(Tavrel.exe \\server\share\y.txt C:/forward/z.txt \\?\C:\long\w.txt)",
       {L"\\\\server\\share\\y.txt", L"C:/forward/z.txt", L"\\\\?\\C:\\long\\w.txt"}},
      {LR"(Tavrel.exe .\a.txt ..\up.txt)", {box.Path(L"a.txt"), Parent(box.Path()) + L"\\up.txt"}},
      {LR"("Tavrel.exe")", {}},
  };
  for (const Case& c : cases) {
    // Labels any failure with the command line of its case.
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.command_line)));
    EXPECT_EQ(PathsOfCommandLine(c.command_line), c.paths);
  }
}

class Win32CommandLineDrop : public testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp ends the test before its body if the form cannot be made.
    ASSERT_TRUE(form.Create(GetModuleHandleW(nullptr)));
    ShowWindow(form.hwnd(), SW_SHOWNORMAL);
  }
  Form1 form;
  WinSandbox box;
};

TEST_F(Win32CommandLineDrop, RunsOnceTheMessageLoopRunsWithChineseRelativeAndMissingPaths) {
  box.Write(L"文件夹\\中文.txt", kMark + "中");
  box.Write(L"plain.txt", "plain");
  std::vector<std::wstring> paths;
  {
    InFolder in(box.Path());
    // The paths are made full while the sandbox is current and the folder is restored before the
    // drop, so the drop gets only full paths; the folder entry expands to its file, and the
    // missing name still reaches the drop.
    paths = PathsOfCommandLine(LR"(Tavrel.exe 文件夹 plain.txt 不存在.txt)");
  }
  DropWhenShown(form, std::move(paths));
  EXPECT_EQ(Text(form.txtResult), L"") << "the drop waits for the message loop";
  const std::wstring expected = Stripped(box.Path(L"文件夹\\中文.txt")) +
                                Left(box.Path(L"plain.txt")) +
                                Failed(box.Path(L"不存在.txt"), L"文件不存在");
  EXPECT_TRUE(PumpUntil([&] { return Text(form.txtResult) == expected; }))
      << testing::PrintToString(Text(form.txtResult));
  EXPECT_EQ(box.Read(L"文件夹\\中文.txt"), "中");
}

// The marker message, posted after the window is gone, bounds the loop: the drop's message is
// handled or discarded before it arrives, and Busy then shows whether a run began.
TEST_F(Win32CommandLineDrop, AWindowClosedBeforeTheDropRunsDropsNothing) {
  const std::wstring file = box.Write(L"a.txt", kMark + "a");
  DropWhenShown(form, {file});
  DestroyWindow(form.hwnd());
  // Posted after the drop's own message: once it arrives, that one has been
  // delivered or dropped with the window.
  constexpr UINT kMarker = WM_APP + 0x77;
  PostThreadMessageW(GetCurrentThreadId(), kMarker, 0, 0);
  MSG msg;
  // Also stops on WM_QUIT or an error from GetMessageW, so the loop cannot outlast the queue.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0 && !(msg.hwnd == nullptr && msg.message == kMarker)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  EXPECT_FALSE(form.Busy()) << "no run was started";
  EXPECT_EQ(box.Read(L"a.txt"), kMark + "a");
}

// Tavrel.exe as Explorer starts it for files dropped on its icon.
TEST(Win32Program, StripsTheFilesOnItsCommandLineRelativeToItsStartFolder) {
  WinSandbox box;
  box.Write(L"甲.txt", kMark + "甲");
  box.Write(L"子\\乙.txt", kMark + "乙");
  const std::wstring program = TavrelExe();
  std::wstring command_line = L"\"" + program + L"\" 甲.txt 子";

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, hence data() on a non-const string; the
  // sandbox as start folder is what makes "甲.txt" and "子" relative to it.
  ASSERT_TRUE(CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                             nullptr, box.Path().c_str(), &startup, &process));
  // Polls until both files are stripped, with 60'000 as the limit.
  const bool stripped = PumpUntil(
      [&] { return box.Read(L"甲.txt") == "甲" && box.Read(L"子\\乙.txt") == "乙"; }, 60'000);
  // The program stays open after its drop, so it is killed whether or not the strip happened, and
  // waited on before its handles are closed.
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, 10'000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_TRUE(stripped);
}

}  // namespace
}  // namespace tavrel::test
