// Links below a dropped folder lead nowhere: a junction or symbolic link in
// the tree, or one put in a folder's or file's place while a run goes on, is
// never followed. What lies outside is held open without sharing during each
// drop, so any attempt to open it would show in the report.
#include <stdexcept>

#include <gtest/gtest.h>

#include "faulty_file_services.h"
#include "win_sandbox.h"

namespace tavrel::test {
namespace {

// A file outside the dropped tree that nothing may open, change or add to.
class Outside {
 public:
  explicit Outside(const WinSandbox& box) : box_(box) {
    path_ = box.Write(L"outside\\a.txt", kMark + "outside");
    holder_ = CreateFileW(Long(path_).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (holder_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold the outside file");
  }
  Outside(const Outside&) = delete;
  Outside& operator=(const Outside&) = delete;
  ~Outside() { CloseHandle(holder_); }

  std::wstring Folder() const { return box_.Path(L"outside"); }
  std::wstring File() const { return path_; }
  void ExpectUntouched(const std::wstring& report) const {
    EXPECT_EQ(report.find(L"文件被占用"), std::wstring::npos) << "something outside was opened";
    EXPECT_EQ(Content(), kMark + "outside");
    std::vector<std::wstring> outside;
    for (const std::wstring& name : box_.AllNames()) {
      if (name.rfind(L"outside\\", 0) == 0) outside.push_back(name);
    }
    EXPECT_EQ(outside, std::vector<std::wstring>{L"outside\\a.txt"});
  }

 private:
  // Read through the handle that holds it: nothing else may open it.
  std::string Content() const {
    std::string bytes(64, '\0');
    OVERLAPPED start{};
    DWORD got = 0;
    if (!ReadFile(holder_, bytes.data(), static_cast<DWORD>(bytes.size()), &got, &start)) {
      return "(unreadable)";
    }
    bytes.resize(got);
    return bytes;
  }

  const WinSandbox& box_;
  std::wstring path_;
  HANDLE holder_;
};

void ExpectLinkInTreeIgnored(bool folder) {
  WinSandbox box;
  const Outside outside(box);
  const std::wstring inside = box.Write(L"t\\b.txt", kMark + "b");
  const auto kind = box.Link(L"t\\link", folder ? outside.Folder() : outside.File(), folder);
  if (kind == WinSandbox::LinkKind::kNone) GTEST_SKIP() << "this system made no link";
  if (kind == WinSandbox::LinkKind::kUnixLink && !folder) {
    GTEST_SKIP() << "wine shows a Unix link to a file as the file itself";
  }
  const std::wstring report = RunDrop({box.Path(L"t")});
  // Listed in its place, never followed. Wine shows a Unix link to a folder
  // as a reparse point or as nothing at all, as its version goes.
  const std::wstring listed = Stripped(inside) + Failed(box.Path(L"t\\link"), L"符号链接，未跟随");
  if (kind == WinSandbox::LinkKind::kReparsePoint) {
    EXPECT_EQ(report, listed);
  } else {
    EXPECT_TRUE(report == Stripped(inside) || report == listed) << testing::PrintToString(report);
  }
  outside.ExpectUntouched(report);
}

TEST(Win32Links, ALinkToAFolderInADroppedTreeIsNotWalkedInto) {
  ExpectLinkInTreeIgnored(true);
}

TEST(Win32Links, ALinkToAFileInADroppedTreeIsNotOpened) {
  ExpectLinkInTreeIgnored(false);
}

TEST(Win32Links, AFolderSwappedForALinkDuringARunLeadsNowhere) {
  WinSandbox box;
  const Outside outside(box);
  box.Write(L"t\\sub\\a.txt", kMark + "inside");
  // Once the walk has listed both folders, the subfolder is moved away and a
  // link to the outside put in its place.
  FaultyFileServices faulty;
  WinSandbox::LinkKind kind = WinSandbox::LinkKind::kNone;
  int lists = 0;
  bool swapped = false;
  faulty.before = [&](const std::string& op) {
    if (swapped || (op == "List" && ++lists <= 2) || lists < 2) return;
    swapped = true;
    ASSERT_TRUE(MoveFileW(Long(box.Path(L"t\\sub")).c_str(), Long(box.Path(L"t\\moved")).c_str()));
    kind = box.Link(L"t\\sub", outside.Folder(), true);
  };
  const std::wstring report = RunDrop(faulty, {box.Path(L"t")});
  if (kind == WinSandbox::LinkKind::kNone) GTEST_SKIP() << "this system made no folder link";
  outside.ExpectUntouched(report);
  // Finished in the folder the walk saw, or left alone as changed.
  const std::wstring file = box.Path(L"t\\sub\\a.txt");
  if (box.Read(L"t\\moved\\a.txt") == "inside") {
    EXPECT_EQ(report, Stripped(file));
  } else {
    EXPECT_EQ(report, Failed(file, L"文件在处理中被修改"));
    EXPECT_EQ(box.Read(L"t\\moved\\a.txt"), kMark + "inside");
  }
}

TEST(Win32Links, AFileSwappedForALinkIsNeverOpenedThroughIt) {
  WinSandbox box;
  const Outside outside(box);
  const std::wstring file = box.Write(L"t\\a.txt", kMark + "inside");
  FaultyFileServices faulty;
  WinSandbox::LinkKind kind = WinSandbox::LinkKind::kNone;
  faulty.before = [&](const std::string& op) {
    if (op != "Open" || kind != WinSandbox::LinkKind::kNone) return;
    ASSERT_TRUE(MoveFileW(Long(file).c_str(), Long(box.Path(L"t\\moved.txt")).c_str()));
    kind = box.Link(L"t\\a.txt", outside.File(), false);
  };
  const std::wstring report = RunDrop(faulty, {box.Path(L"t")});
  if (kind != WinSandbox::LinkKind::kReparsePoint) {
    // Wine follows its Unix links on every open; a real link is what counts here.
    GTEST_SKIP() << "this system made no reparse point for a file link";
  }
  outside.ExpectUntouched(report);
  EXPECT_EQ(report.rfind(L"[×] " + file + L"（", 0), 0u) << "a link is not the file that was seen";
  EXPECT_EQ(box.Read(L"t\\moved.txt"), kMark + "inside");
}

}  // namespace
}  // namespace tavrel::test
