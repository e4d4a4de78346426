/*
 * Win32 tests of the drop that strips a leading mark from files: RunDrop takes paths and returns a
 * report made of Stripped, Left and Failed lines, and each test checks that report, the bytes left
 * on disk and that no other name appeared. ModelWalk builds the expected report for a folder from
 * the system's own listing order. SecurityText, UserSid, WriteStream and CreationTime read or set
 * what a strip must keep, each through a handle opened on Long(path). FaultyFileServices lets a
 * test run its own code just before an operation named "Copy".
 */
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "faulty_file_services.h"
#include "win_sandbox.h"

namespace tavrel::test {
namespace {

// Cases: an empty file, only two bytes of a mark, a lone mark, two marks where only the first
// goes, a UTF-16 mark, binary with NULs and a bare CR after the mark, and 300'000 bytes; each gets
// a fresh sandbox.
TEST(Win32Strip, RemovesOnlyALeadingMarkAndKeepsEveryOtherByte) {
  // The length is given because the literal holds NUL bytes.
  const std::string binary("\x00\xFF\r\n\xC3\x28\x00\r", 8);
  struct Case {
    std::string before, after;
    bool stripped;
  } cases[] = {{"", "", false},
               {"\xEF\xBB", "\xEF\xBB", false},
               {kMark, "", true},
               {kMark + kMark + "x", kMark + "x", true},
               {"\xFF\xFEh\0", "\xFF\xFEh\0", false},
               {kMark + binary, binary, true},
               {kMark + std::string(300'000, 'z'), std::string(300'000, 'z'), true}};
  for (const Case& c : cases) {
    WinSandbox box;
    const std::wstring path = box.Write(L"f", c.before);
    EXPECT_EQ(RunDrop({path}), c.stripped ? Stripped(path) : Left(path));
    EXPECT_EQ(box.Read(L"f"), c.after);
    // A strip must leave no extra name in the sandbox.
    EXPECT_EQ(box.AllNames(), std::vector<std::wstring>{L"f"}) << "a new file was left behind";
  }
}

// The order the walk must give, from the system's own listing order, with
// system entries left out: a folder's files, then each subfolder's tree.
void ModelWalk(const std::wstring& folder, std::vector<std::wstring>& out) {
  std::vector<std::wstring> subfolders;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do {
    const std::wstring name = data.cFileName;
    // A system folder is skipped before it can be recorded, so nothing under it is listed either.
    if (name == L"." || name == L".." || (data.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM)) continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      subfolders.push_back(name);
    } else {
      out.push_back(Left(folder + L"\\" + name));
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  for (const std::wstring& sub : subfolders) ModelWalk(folder + L"\\" + sub, out);
}

// Seven lines: b, a, hidden and readonly in t, then c, d and e from sub, .hid and hidden-folder;
// the two system entries keep their marks.
TEST(Win32Walk, ListsHiddenAndReadOnlyEntriesButNeverSystemOnes) {
  WinSandbox box;
  box.Write(L"t\\b.txt", "b");
  box.Write(L"t\\a.txt", "a");
  box.Write(L"t\\hidden.txt", "h", FILE_ATTRIBUTE_HIDDEN);
  box.Write(L"t\\readonly.txt", "r", FILE_ATTRIBUTE_READONLY);
  box.Write(L"t\\system.txt", kMark + "s", FILE_ATTRIBUTE_SYSTEM);
  box.Write(L"t\\sub\\c.txt", "c");
  box.Write(L"t\\.hid\\d.txt", "d");
  box.Mkdir(L"t\\hidden-folder", FILE_ATTRIBUTE_HIDDEN);
  box.Write(L"t\\hidden-folder\\e.txt", "e");
  box.Mkdir(L"t\\system-folder", FILE_ATTRIBUTE_SYSTEM);
  box.Write(L"t\\system-folder\\f.txt", kMark + "f");

  std::vector<std::wstring> lines;
  ModelWalk(box.Path(L"t"), lines);
  std::wstring expected;
  for (const std::wstring& line : lines) expected += line;
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(RunDrop({box.Path(L"t")}), expected);
  // A trailing separator must give the same lines, with no doubled backslash in them.
  EXPECT_EQ(RunDrop({box.Path(L"t") + L"\\"}), expected) << "one separator only";
  EXPECT_EQ(box.Read(L"t\\system.txt"), kMark + "s");
  EXPECT_EQ(box.Read(L"t\\system-folder\\f.txt"), kMark + "f");
}

// Named directly, a system file is stripped even though a walk skips it.
TEST(Win32Drop, ADroppedSystemOrHiddenFileIsExaminedAndKeepsItsAttributes) {
  WinSandbox box;
  const std::wstring hidden = box.Write(L"hidden.txt", kMark + "h", FILE_ATTRIBUTE_HIDDEN);
  const std::wstring system = box.Write(L"system.txt", kMark + "s", FILE_ATTRIBUTE_SYSTEM);
  EXPECT_EQ(RunDrop({hidden, system}), Stripped(hidden) + Stripped(system));
  EXPECT_EQ(box.Read(L"hidden.txt"), "h");
  EXPECT_EQ(box.Read(L"system.txt"), "s");
  EXPECT_TRUE(box.Attributes(L"hidden.txt") & FILE_ATTRIBUTE_HIDDEN);
}

// Owner, group and access list as text, from the file's handle.
std::wstring SecurityText(const std::wstring& path) {
  // READ_CONTROL is enough to read owner, group and access list; a failed read gives a fixed text
  // so comparisons still run.
  HANDLE file = CreateFileW(Long(path).c_str(), READ_CONTROL, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const SECURITY_INFORMATION what =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  const DWORD e =
      GetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, nullptr, nullptr, &descriptor);
  CloseHandle(file);
  if (e != ERROR_SUCCESS) return L"(unreadable)";
  wchar_t* text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, what, &text,
                                                       nullptr);
  // Both the text and the descriptor are allocated by the system and freed with LocalFree.
  std::wstring out = text ? text : L"(none)";
  LocalFree(text);
  LocalFree(descriptor);
  return out;
}

// The token's user, as a text SID, or empty if conversion fails; 256 aligned bytes hold TOKEN_USER
// and its SID.
std::wstring UserSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  alignas(TOKEN_USER) char buffer[256];
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  CloseHandle(token);
  wchar_t* text = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
  std::wstring sid = text ? text : L"";
  LocalFree(text);
  return sid;
}

// CREATE_ALWAYS creates or truncates; given "file:name" it writes a named stream, and succeeds
// only if every byte went out.
bool WriteStream(const std::wstring& path, const std::string& bytes) {
  HANDLE stream = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (stream == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      WriteFile(stream, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  CloseHandle(stream);
  return ok;
}

// The file's creation time; `to` sets it first, where given.
std::uint64_t CreationTime(const std::wstring& path, std::uint64_t to = 0) {
  HANDLE file = CreateFileW(Long(path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME time{static_cast<DWORD>(to), static_cast<DWORD>(to >> 32)};
  if (to) SetFileTime(file, &time, nullptr, nullptr);
  GetFileTime(file, &time, nullptr, nullptr);
  CloseHandle(file);
  return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// Each trait is set to differ from a new file's, then checked unchanged after the strip; streams
// and times are checked only where the file system kept them.
TEST(Win32Drop, AStrippedFileKeepsItsAttributesSecurityStreamsAndCreationTime) {
  WinSandbox box;
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const std::wstring file = box.Write(L"a.txt", kMark + "x", kept);
  // Kept so the after-strip comparison uses only bits this file system holds.
  const DWORD attributes = box.Attributes(L"a.txt") & kept;  // wine keeps only some
  ASSERT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
  // Only the system and this user: not what a new file in the folder gets.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // A protected access list with full access for SYSTEM and this user only, so an inherited one
  // would differ.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      (L"D:P(A;;FA;;;SY)(A;;FA;;;" + UserSid() + L")").c_str(), SDDL_REVISION_1, &descriptor,
      nullptr));
  ASSERT_TRUE(SetFileSecurityW(Long(file).c_str(), DACL_SECURITY_INFORMATION, descriptor));
  LocalFree(descriptor);
  const std::wstring security = SecurityText(file);
  ASSERT_NE(security, SecurityText(box.Write(L"plain.txt", "")));
  // A named stream, where the file system has them (wine has none).
  const bool streams = WriteStream(file + L":zone", "ZoneId=3") && box.AllNames().size() == 2;
  // Counted after the stream and plain.txt exist, so the last check sees only names the strip
  // added.
  const std::size_t names = box.AllNames().size();
  // A day in 2001, where the file system keeps what it is given (wine does not).
  const std::uint64_t created = 126'000'000'000'000'000;
  // True only if the set time was read back unchanged.
  const bool times = CreationTime(file, created) == created;

  EXPECT_EQ(RunDrop({file}), Stripped(file));
  EXPECT_EQ(box.Read(L"a.txt"), "x");
  EXPECT_EQ(box.Attributes(L"a.txt") & kept, attributes);
  EXPECT_EQ(SecurityText(file), security);
  if (streams) {
    EXPECT_EQ(box.Read(L"a.txt:zone"), "ZoneId=3");
  }
  if (times) {
    EXPECT_EQ(CreationTime(file), created);
  }
  EXPECT_EQ(box.AllNames().size(), names);
}

// The walk of t gives a.txt and both leftovers, and alone is also dropped by itself, so four
// report lines; both leftovers keep their marks.
TEST(Win32Drop, TavrelsUnfinishedNewFilesAreReportedAndNeverExamined) {
  WinSandbox box;
  const std::wstring file = box.Write(L"t\\a.txt", kMark + "a");
  // One beside its file, one whose file is gone, both as a killed run leaves them.
  const std::wstring beside = box.Write(L"t\\.a.txt.tavrel-0123456789abcdef", kMark + "1");
  const std::wstring alone = box.Write(L"t\\.gone.txt.tavrel-fedcba9876543210", kMark + "2");
  const std::wstring leftover = L"Tavrel 未完成的新文件，确认没有其他 Tavrel 正在运行后可删除";
  const std::wstring report = RunDrop({box.Path(L"t"), alone});
  for (const std::wstring& line :
       {Stripped(file), Failed(beside, leftover), Failed(alone, leftover)}) {
    EXPECT_NE(report.find(line), std::wstring::npos) << "no line " << line.c_str();
  }
  EXPECT_EQ(std::count(report.begin(), report.end(), L'\n'), 4);
  EXPECT_EQ(box.Read(L"t\\.a.txt.tavrel-0123456789abcdef"), kMark + "1");
  EXPECT_EQ(box.Read(L"t\\.gone.txt.tavrel-fedcba9876543210"), kMark + "2");
}

TEST(Win32Drop, ReportsFailuresAndGoesOn) {
  WinSandbox box;
  const std::wstring read_only = box.Write(L"只读.txt", kMark + "r", FILE_ATTRIBUTE_READONLY);
  const std::wstring locked = box.Write(L"locked.txt", kMark + "l");
  const std::wstring missing = box.Path(L"missing.txt");
  const std::wstring good = box.Write(L"中文 名字.txt", kMark + "g");
  // Another program holds the file without sharing it.
  HANDLE holder = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // Results keep the drop's order, and each failure leaves later files to be handled.
  EXPECT_EQ(RunDrop({read_only, locked, missing, good}),
            Failed(read_only, L"只读文件") + Failed(locked, L"文件被占用") +
                Failed(missing, L"文件不存在") + Stripped(good));
  CloseHandle(holder);
  EXPECT_EQ(box.Read(L"只读.txt"), kMark + "r");
  EXPECT_EQ(box.Read(L"locked.txt"), kMark + "l");
  EXPECT_EQ(box.Read(L"中文 名字.txt"), "g");
  // Three names: the missing file was not created.
  EXPECT_EQ(box.AllNames().size(), 3u) << "nothing is created where nothing was";
}

TEST(Win32Drop, AFileOpenElsewhereWithSharingIsStripped) {
  WinSandbox box;
  const std::wstring file = box.Write(L"shared.txt", kMark + "x");
  // Sharing read, write and delete lets the strip open and replace the file while this reader
  // holds it.
  HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(RunDrop({file}), Stripped(file));
  CloseHandle(reader);
  EXPECT_EQ(box.Read(L"shared.txt"), "x");
}

TEST(Win32Drop, AFileOpenElsewhereForWritingIsLeftAndNoWriterGetsInDuringAStrip) {
  WinSandbox box;
  const std::wstring written = box.Write(L"written.txt", kMark + "w");
  const std::wstring quiet = box.Write(L"quiet.txt", kMark + "q");
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // Write access shared with all, so only the strip's own check can refuse the file.
  HANDLE writer =
      CreateFileW(written.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // A second program tries to open the quiet file for writing in the middle of its strip.
  FaultyFileServices faulty;
  DWORD refused = ERROR_SUCCESS;
  // Runs before each Copy; refused keeps the result of the latest try, which must be a sharing
  // violation while quiet is being stripped.
  faulty.before = [&](const std::string& op) {
    if (op != "Copy") return;
    HANDLE late =
        CreateFileW(quiet.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    refused = late == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (late != INVALID_HANDLE_VALUE) CloseHandle(late);
  };
  EXPECT_EQ(RunDrop(faulty, {written, quiet}),
            Failed(written, L"文件正被其他程序写入") + Stripped(quiet));
  CloseHandle(writer);
  EXPECT_EQ(refused, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(box.Read(L"written.txt"), kMark + "w");
  EXPECT_EQ(box.Read(L"quiet.txt"), "q");
}

TEST(Win32Drop, PathsLongerThanMaxPathWork) {
  WinSandbox box;
  const std::wstring segment(60, L'长');
  std::wstring rel = L"deep";
  // Five segments of sixty characters plus a digit make the path longer than MAX_PATH.
  for (int i = 0; i < 5; ++i) rel += L"\\" + segment + std::to_wstring(i);
  const std::wstring file = box.Write(rel + L"\\f.txt", kMark + "x");
  ASSERT_GT(file.size(), static_cast<size_t>(MAX_PATH));
  EXPECT_EQ(RunDrop({box.Path(L"deep")}), Stripped(file)) << "the report shows the path as dropped";
  EXPECT_EQ(box.Read(rel + L"\\f.txt"), "x");
  // The file was stripped by the first drop, so the second finds no mark.
  EXPECT_EQ(RunDrop({file}), Left(file));
}

}  // namespace
}  // namespace tavrel::test
