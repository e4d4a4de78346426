// Every system call along a strip and a walk on Windows made to fail, one at
// a time, as Windows fails them (a sharing violation, access denied, a full
// disk); and the side-step replace refused at each of its renames and at its
// delete. The old file is as it was under its own name, or exactly stripped
// there, or its line says where it is; no new file is left that the report
// does not name, and no handle is left open once the run is over.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_name.h"
#include "win32_calls.h"
#include "win_sandbox.h"

namespace tavrel::test {
namespace {

constexpr NTSTATUS kSharingViolation = static_cast<NTSTATUS>(0xC0000043);
constexpr NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022);
constexpr NTSTATUS kDiskFull = static_cast<NTSTATUS>(0xC000007F);

// The information classes the services rename and delete with (a delete
// falls back to SetFileInformationByHandle).
constexpr ULONG kRenameClass = 10, kRenameExClass = 65;
constexpr ULONG kDispositionExClass = 64;

// A failure as both kinds of call report it.
struct Failure {
  const char* name;
  DWORD error;
  NTSTATUS status;
};
constexpr Failure kFailures[] = {{"sharing violation", ERROR_SHARING_VIOLATION, kSharingViolation},
                                 {"access denied", ERROR_ACCESS_DENIED, kAccessDenied},
                                 {"disk full", ERROR_DISK_FULL, kDiskFull}};

// What fails: shared by the wrappers below, which cannot capture. A run's
// calls are made on its worker threads; the test reads this only after the
// run has ended.
struct Injection {
  std::atomic<int> calls{0};  // calls made so far
  int at = 0;                 // the call that fails (from 1); 0 for none
  Failure failure = kFailures[0];

  // The side-step: every rename that would replace the old file in one step
  // is refused, as a system without POSIX renames refuses it while the old
  // file is open. Wine does not refuse it, so only this (or a failure of
  // access denied in the sweep) reaches the side-step.
  bool side_step = false;
  // Refused with access denied, each alone.
  bool refuse_aside = false;     // the old file's step to its side name
  bool refuse_in_place = false;  // the new file's rename to the old name
  bool refuse_restore = false;   // the old file's way back
  bool refuse_delete = false;    // the old file's delete, once the new one is in place
  bool refuse_deletes = false;   // every delete, as a file system that cannot delete
  // Seen along the way.
  HANDLE old_file = nullptr;  // the handle the old file stepped aside by
  bool placed = false;        // the new file took the old name through the side-step
  int asides = 0;             // steps aside taken
  // Every handle the services opened and have not closed.
  std::mutex open_mutex;
  std::set<HANDLE> open;
};
Injection injection;

void Opened(HANDLE handle) {
  std::lock_guard lock(injection.open_mutex);
  injection.open.insert(handle);
}
void Closed(HANDLE handle) {
  std::lock_guard lock(injection.open_mutex);
  injection.open.erase(handle);
}

bool Hit() {
  return ++injection.calls == injection.at;
}
BOOL Fail() {
  SetLastError(injection.failure.error);
  return FALSE;
}
BOOL Refuse() {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

// The target of a rename, and whether it replaces a file there.
struct Rename {
  std::wstring to;
  bool replace;
};
Rename RenameOf(const void* info) {
  const auto* rename = static_cast<const FILE_RENAME_INFO*>(info);
  return {std::wstring(rename->FileName, rename->FileNameLength / sizeof(wchar_t)),
          (rename->Flags & 1) != 0};
}

bool IsAsideName(const std::wstring& name) {
  return name.find(L".tavrel-old-") != std::wstring::npos;
}

bool RefusedDelete(HANDLE file) {
  return injection.refuse_deletes ||
         (injection.refuse_delete && injection.placed && file == injection.old_file);
}

NTSTATUS NTAPI SetInformation(HANDLE file, PIO_STATUS_BLOCK io, PVOID info, ULONG length,
                              ULONG info_class) {
  if (Hit()) return injection.failure.status;
  const auto real = [&] {
    return RealWin32Calls().nt_set_information_file(file, io, info, length, info_class);
  };
  if (info_class == kRenameClass || info_class == kRenameExClass) {
    const Rename rename = RenameOf(info);
    if (IsAsideName(rename.to)) {
      if (injection.refuse_aside) return kAccessDenied;
      injection.old_file = file;
      const NTSTATUS status = real();
      if (status == 0) ++injection.asides;
      return status;
    }
    if (rename.replace) return injection.side_step ? kAccessDenied : real();
    if (file == injection.old_file) return injection.refuse_restore ? kAccessDenied : real();
    if (injection.refuse_in_place) return kAccessDenied;
    const NTSTATUS status = real();
    injection.placed = injection.placed || status == 0;
    return status;
  }
  if (info_class == kDispositionExClass && (*static_cast<const ULONG*>(info) & 1) &&
      RefusedDelete(file)) {
    return kAccessDenied;
  }
  return real();
}

BOOL WINAPI SetFileInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS info_class, LPVOID info,
                               DWORD size) {
  if (Hit()) return Fail();
  if (info_class == FileDispositionInfo &&
      static_cast<const FILE_DISPOSITION_INFO*>(info)->DeleteFile && RefusedDelete(file)) {
    return Refuse();
  }
  return RealWin32Calls().set_file_information(file, info_class, info, size);
}

Win32Calls Faulty() {
  Win32Calls t{};
  t.nt_create_file = [](PHANDLE h, ACCESS_MASK a, POBJECT_ATTRIBUTES o, PIO_STATUS_BLOCK io,
                        PLARGE_INTEGER al, ULONG at, ULONG s, ULONG d, ULONG op, PVOID ea,
                        ULONG eal) -> NTSTATUS {
    if (Hit()) return injection.failure.status;
    const NTSTATUS status = RealWin32Calls().nt_create_file(h, a, o, io, al, at, s, d, op, ea, eal);
    if (status == 0) Opened(*h);
    return status;
  };
  t.nt_query_information_file = [](HANDLE f, PIO_STATUS_BLOCK io, PVOID i, ULONG l,
                                   ULONG k) -> NTSTATUS {
    if (Hit()) return injection.failure.status;
    return RealWin32Calls().nt_query_information_file(f, io, i, l, k);
  };
  t.nt_set_information_file = &SetInformation;
  t.nt_query_ea_file = [](HANDLE f, PIO_STATUS_BLOCK io, PVOID b, ULONG l, BOOLEAN s, PVOID li,
                          ULONG ll, PULONG i, BOOLEAN r) -> NTSTATUS {
    if (Hit()) return injection.failure.status;
    return RealWin32Calls().nt_query_ea_file(f, io, b, l, s, li, ll, i, r);
  };
  t.nt_set_ea_file = [](HANDLE f, PIO_STATUS_BLOCK io, PVOID b, ULONG l) -> NTSTATUS {
    if (Hit()) return injection.failure.status;
    return RealWin32Calls().nt_set_ea_file(f, io, b, l);
  };
  t.get_file_attributes = [](LPCWSTR p) -> DWORD {
    if (Hit()) return Fail(), INVALID_FILE_ATTRIBUTES;
    return RealWin32Calls().get_file_attributes(p);
  };
  t.get_full_path_name = [](LPCWSTR p, DWORD s, LPWSTR b, LPWSTR* n) -> DWORD {
    if (Hit()) return Fail(), 0;
    return RealWin32Calls().get_full_path_name(p, s, b, n);
  };
  t.create_file = [](LPCWSTR p, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD d, DWORD f,
                     HANDLE m) -> HANDLE {
    if (Hit()) return Fail(), INVALID_HANDLE_VALUE;
    const HANDLE h = RealWin32Calls().create_file(p, a, s, sa, d, f, m);
    if (h != INVALID_HANDLE_VALUE) Opened(h);
    return h;
  };
  t.get_final_path_name = [](HANDLE h, LPWSTR p, DWORD s, DWORD f) -> DWORD {
    if (Hit()) return Fail(), 0;
    return RealWin32Calls().get_final_path_name(h, p, s, f);
  };
  t.get_file_information = [](HANDLE h, LPBY_HANDLE_FILE_INFORMATION i) -> BOOL {
    if (Hit()) return Fail();
    return RealWin32Calls().get_file_information(h, i);
  };
  t.get_file_information_ex = [](HANDLE h, FILE_INFO_BY_HANDLE_CLASS k, LPVOID i, DWORD s) -> BOOL {
    if (Hit()) return Fail();
    return RealWin32Calls().get_file_information_ex(h, k, i, s);
  };
  t.set_file_information = &SetFileInformation;
  t.get_file_type = [](HANDLE h) -> DWORD {
    if (Hit()) return Fail(), FILE_TYPE_UNKNOWN;
    return RealWin32Calls().get_file_type(h);
  };
  t.get_file_size = [](HANDLE h, PLARGE_INTEGER s) -> BOOL {
    if (Hit()) return Fail();
    return RealWin32Calls().get_file_size(h, s);
  };
  t.read_file = [](HANDLE h, LPVOID b, DWORD s, LPDWORD n, LPOVERLAPPED o) -> BOOL {
    if (Hit()) return Fail();
    return RealWin32Calls().read_file(h, b, s, n, o);
  };
  t.write_file = [](HANDLE h, LPCVOID b, DWORD s, LPDWORD n, LPOVERLAPPED o) -> BOOL {
    if (Hit()) return Fail();
    return RealWin32Calls().write_file(h, b, s, n, o);
  };
  t.flush_file_buffers = [](HANDLE h) -> BOOL {
    if (Hit()) return Fail();
    return RealWin32Calls().flush_file_buffers(h);
  };
  t.device_io_control = [](HANDLE h, DWORD c, LPVOID i, DWORD is, LPVOID o, DWORD os, LPDWORD r,
                           LPOVERLAPPED ov) -> BOOL {
    if (Hit()) return Fail();
    return RealWin32Calls().device_io_control(h, c, i, is, o, os, r, ov);
  };
  t.duplicate_handle = [](HANDLE fp, HANDLE h, HANDLE tp, LPHANDLE out, DWORD a, BOOL i,
                          DWORD o) -> BOOL {
    if (Hit()) return Fail();
    const BOOL made = RealWin32Calls().duplicate_handle(fp, h, tp, out, a, i, o);
    if (made) Opened(*out);
    return made;
  };
  t.close_handle = [](HANDLE h) -> BOOL {
    const BOOL closed = RealWin32Calls().close_handle(h);  // the handle goes, whatever is reported
    if (closed) Closed(h);
    if (Hit()) return Fail();
    return closed;
  };
  t.get_security_info = [](HANDLE h, SE_OBJECT_TYPE k, SECURITY_INFORMATION w, PSID* o, PSID* g,
                           PACL* d, PACL* s, PSECURITY_DESCRIPTOR* sd) -> DWORD {
    if (Hit()) return injection.failure.error;
    return RealWin32Calls().get_security_info(h, k, w, o, g, d, s, sd);
  };
  t.set_kernel_object_security = [](HANDLE h, SECURITY_INFORMATION w,
                                    PSECURITY_DESCRIPTOR d) -> BOOL {
    if (Hit()) return Fail();
    return RealWin32Calls().set_kernel_object_security(h, w, d);
  };
  return t;
}

// One drop on the faulty calls; how injection is set for it is the caller's.
std::wstring Drop(const std::vector<std::wstring>& paths, int at, const Failure& failure) {
  static const Win32Calls faulty = Faulty();
  injection.calls = 0;
  injection.at = at;
  injection.failure = failure;
  injection.old_file = nullptr;
  injection.placed = false;
  injection.asides = 0;
  injection.open.clear();
  const auto fs = MakeWin32FileServices(faulty);
  std::wstring report = RunDrop(*fs, paths);
  // Checked while the services still exist: nothing may wait for their end.
  EXPECT_EQ(injection.open.size(), 0u) << "handles left open by a run that is over";
  return report;
}

// The names a report gives after `label`, each up to its "；" or "）".
std::vector<std::wstring> NamesAfter(const std::wstring& report, const std::wstring& label) {
  std::vector<std::wstring> names;
  for (auto at = report.find(label); at != std::wstring::npos; at = report.find(label, at)) {
    at += label.size();
    names.push_back(report.substr(at, report.find_first_of(L"；）", at) - at));
  }
  return names;
}

// The report's line for `path` (a file's or, with its separator, a folder's),
// "" where it has none.
std::wstring LineOf(const std::wstring& report, const std::wstring& path) {
  for (std::size_t start = 0, end; (end = report.find(L"\r\n", start)) != std::wstring::npos;
       start = end + 2) {
    const std::wstring line = report.substr(start, end - start);
    for (const wchar_t* mark : {L"[√] ", L"[×] "}) {
      const std::wstring head = mark + path;
      if (line == head || line.rfind(head + L"（", 0) == 0) return line;
    }
  }
  return {};
}

bool IsFailureLine(const std::wstring& line) {
  return line.rfind(L"[×] ", 0) == 0 && line.back() == L'）';
}

std::string Utf8(const std::wstring& text) {
  std::string bytes(text.size() * 3, '\0');
  bytes.resize(static_cast<std::size_t>(
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                          static_cast<int>(bytes.size()), nullptr, nullptr)));
  return bytes;
}

// What a drop left of `files` (names in the sandbox below `folders`, each
// holding `original`): each is whole or exactly stripped under its name, or
// its old content is under the side name its line gives; a file left whole
// has a failure line, or `explained` says why it has none; nothing is left
// that the report does not name. Returns how many were left whole.
int ExpectNothingLost(const WinSandbox& box, const std::vector<std::wstring>& files,
                      const std::vector<std::wstring>& folders, const std::string& original,
                      const std::wstring& report,
                      const std::function<bool(const std::wstring&)>& explained = {}) {
  std::vector<std::wstring> expected = folders;
  int whole = 0;
  for (const std::wstring& file : files) {
    const std::wstring line = LineOf(report, box.Path(file));
    const std::wstring folder = file.substr(0, file.rfind(L'\\') + 1);
    const std::string now = box.Read(file);
    for (const std::wstring& side : NamesAfter(line, L"原文件现名为：")) {
      EXPECT_TRUE(IsAsideName(side) && !IsTempName(side))
          << "a side name is plainly the old file's, never a new file's";
      EXPECT_EQ(box.Read(folder + side), original) << "the old file is not where its line says";
      expected.push_back(folder + side);
    }
    for (const std::wstring& leftover : NamesAfter(line, L"新文件未能删除：")) {
      EXPECT_TRUE(IsTempName(leftover));
      EXPECT_NE(box.Read(folder + leftover), "(unreadable)") << "named, but gone: " << Utf8(line);
      expected.push_back(folder + leftover);
    }
    if (now == "(unreadable)" && line.find(L"原文件现名为：") != std::wstring::npos) {
      EXPECT_TRUE(IsFailureLine(line)) << "gone from its name, and the line says it is stripped";
      continue;
    }
    expected.push_back(file);
    if (now == original) {
      ++whole;
      // No failure made here says a file is gone: the reason is the failure's.
      EXPECT_EQ(line.find(L"文件不存在"), std::wstring::npos) << Utf8(line);
      EXPECT_TRUE(IsFailureLine(line) || (explained && explained(file)))
          << "a failure is never silent\n"
          << Utf8(report);
    } else {
      EXPECT_EQ(now, original.substr(3));
      EXPECT_EQ(line.rfind(L"[√] ", 0), 0u);
    }
  }
  std::vector<std::wstring> names = box.AllNames();
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected) << "left and not named, or gone";
  return whole;
}

class Win32StripCallFaults : public testing::TestWithParam<bool> {};

TEST_P(Win32StripCallFaults, EveryFailingCallAlongAStripKeepsTheFileWhole) {
  injection.side_step = GetParam();
  const std::string original = kMark + "content\r\n" + std::string(200'000, 'x');
  int calls = 0;
  {
    WinSandbox probe;
    const std::wstring victim = probe.Write(L"victim", original);
    ASSERT_EQ(Drop({victim}, 0, kFailures[0]), Stripped(victim));
    ASSERT_EQ(injection.asides, GetParam() ? 1 : 0);
    calls = injection.calls;
  }
  ASSERT_GT(calls, 20);
  for (const Failure& failure : kFailures) {
    int stopped = 0;
    for (int at = 1; at <= calls; ++at) {
      SCOPED_TRACE("call " + std::to_string(at) + " fails with " + failure.name);
      WinSandbox box;
      const std::wstring victim = box.Write(L"victim", original);
      const std::wstring report = Drop({victim}, at, failure);
      stopped += ExpectNothingLost(box, {L"victim"}, {}, original, report);
      if (HasFailure()) return;
    }
    EXPECT_GT(stopped, calls / 2) << "most calls along a strip can stop it";
    std::printf("%d calls along a strip%s, each failed with %s: %d stopped it\n", calls,
                GetParam() ? " through the side-step" : "", failure.name, stopped);
  }
  injection.side_step = false;
}

INSTANTIATE_TEST_SUITE_P(Replace, Win32StripCallFaults, testing::Bool(),
                         [](const auto& p) { return p.param ? "AsideStep" : "InOneRename"; });

TEST(Win32CallFaults, AFailingCallAlongAWalkIsALineInItsPlaceAndTheWalkGoesOn) {
  const std::vector<std::wstring> files = {L"t\\a", L"t\\sub\\b", L"t\\sub\\deeper\\c", L"t\\z\\d"};
  const std::vector<std::wstring> folders = {L"t", L"t\\sub", L"t\\sub\\deeper", L"t\\z"};
  const std::string original = kMark + "walked";
  int calls = 0;
  {
    WinSandbox probe;
    for (const std::wstring& f : files) probe.Write(f, original);
    Drop({probe.Path(L"t")}, 0, kFailures[0]);
    calls = injection.calls;
  }
  // One kind of failure: the walk tells none of them apart, and the strip
  // sweep above tries each.
  const Failure& failure = kFailures[1];
  for (int at = 1; at <= calls; ++at) {
    SCOPED_TRACE("call " + std::to_string(at) + " fails with " + failure.name);
    WinSandbox box;
    for (const std::wstring& f : files) box.Write(f, original);
    const std::wstring report = Drop({box.Path(L"t")}, at, failure);
    // Left as it was: its own line says why, or a folder above it could
    // not be listed, or the dropped folder itself could not be read.
    ExpectNothingLost(box, files, folders, original, report, [&](const std::wstring& file) {
      for (std::wstring folder = file; folder.find(L'\\') != std::wstring::npos;) {
        folder.resize(folder.rfind(L'\\'));
        // A folder that was listed ends in its separator; the dropped one
        // may fail before that, as dropped.
        if (IsFailureLine(LineOf(report, box.Path(folder) + L"\\")) ||
            IsFailureLine(LineOf(report, box.Path(folder)))) {
          return true;
        }
      }
      return false;
    });
    if (HasFailure()) return;
  }
  std::printf("%d calls along a walk and its strips, each failed in turn\n", calls);
}

// Wine replaces an open file in one rename, so the side-step is forced here:
// the one-step replace is refused, then each step of the side-step alone.
TEST(Win32CallFaults, ARefusedStepOfTheSideStepLeavesTheOldFileWholeOrNamed) {
  struct Case {
    const char* what;
    bool aside, in_place, restore, remove;
    bool stripped;       // the new content is under the name
    bool old_elsewhere;  // the old file is left under its side name, which the line gives
  } cases[] = {
      {"nothing else refused", false, false, false, false, true, false},
      {"the step aside refused", true, false, false, false, false, false},
      {"the new file's rename refused", false, true, false, false, false, false},
      {"the new file's rename and the way back refused", false, true, true, false, false, true},
      {"the old file's delete refused", false, false, false, true, true, true},
  };
  const std::string original = kMark + "old content";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WinSandbox box;
    const std::wstring path = box.Write(L"f", original);
    injection.side_step = true;
    injection.refuse_aside = c.aside;
    injection.refuse_in_place = c.in_place;
    injection.refuse_restore = c.restore;
    injection.refuse_delete = c.remove;
    const std::wstring report = Drop({path}, 0, kFailures[0]);
    injection.side_step = injection.refuse_aside = injection.refuse_in_place =
        injection.refuse_restore = injection.refuse_delete = false;
    const std::vector<std::wstring> aside = NamesAfter(report, L"原文件现名为：");
    EXPECT_EQ(box.Read(L"f"), c.stripped        ? original.substr(3)
                              : c.old_elsewhere ? "(unreadable)"
                                                : original);
    const std::wstring line = LineOf(report, path);
    EXPECT_EQ(line.rfind(c.stripped ? L"[√] " : L"[×] ", 0), 0u);
    EXPECT_EQ(report, line + L"\r\n") << "one line for the one file";
    if (c.old_elsewhere) {
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_TRUE(IsAsideName(aside[0]));
      EXPECT_EQ(box.Read(aside[0]), original);
      std::vector<std::wstring> expected = {aside[0]};
      if (c.stripped) expected.push_back(L"f");
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(box.AllNames(), expected);
    } else {
      EXPECT_TRUE(aside.empty());
      if (c.stripped) {
        EXPECT_EQ(report, Stripped(path));
      } else {
        EXPECT_TRUE(IsFailureLine(line));
      }
      EXPECT_EQ(box.AllNames(), std::vector<std::wstring>{L"f"});
    }
  }
}

// Where no file can be deleted, a new file is named from the start; a strip
// that fails leaves it, and its line names it.
TEST(Win32CallFaults, ANewFileThatCannotBeDeletedIsNamedInItsLine) {
  const std::string original = kMark + "old content";
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the strip fails" : "the strip succeeds");
    WinSandbox box;
    const std::wstring path = box.Write(L"f", original);
    injection.refuse_deletes = true;
    injection.side_step = injection.refuse_aside = fails;  // no way to replace the old file
    const std::wstring report = Drop({path}, 0, kFailures[0]);
    injection.refuse_deletes = injection.side_step = injection.refuse_aside = false;
    const std::wstring line = LineOf(report, path);
    EXPECT_EQ(report, line + L"\r\n");
    if (!fails) {
      EXPECT_EQ(report, Stripped(path));
      EXPECT_EQ(box.Read(L"f"), original.substr(3));
      EXPECT_EQ(box.AllNames(), std::vector<std::wstring>{L"f"});
      continue;
    }
    EXPECT_EQ(box.Read(L"f"), original);
    EXPECT_TRUE(IsFailureLine(line));
    const std::vector<std::wstring> left = NamesAfter(line, L"新文件未能删除：");
    ASSERT_EQ(left.size(), 1u) << Utf8(report);
    EXPECT_TRUE(IsTempName(left[0]));
    EXPECT_EQ(box.Read(left[0]), original.substr(3)) << "the line names the very file left";
    std::vector<std::wstring> expected = {L"f", left[0]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(box.AllNames(), expected);
  }
}

}  // namespace
}  // namespace tavrel::test
