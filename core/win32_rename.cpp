// Renames, replaces and deletes, each through a handle to the very file.
#include "win32_rename.h"

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

#include "temp_name.h"
#include "win32_errors.h"
#include "win32_handles.h"

namespace tavrel {
namespace {

constexpr ULONG kFileRenameInformationEx = 65;  // newer than mingw's list of classes
constexpr ULONG kFileDispositionInformationEx = 64;
constexpr ULONG kDispositionDelete = 0x1;
constexpr ULONG kDispositionPosixSemantics = 0x2;
constexpr ULONG kRenameReplaceIfExists = 0x1;
constexpr ULONG kRenamePosixSemantics = 0x2;

}  // namespace

std::uint64_t Nonce() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  return random();
}

Status SetDeleted(const Win32Calls& sys, HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(deleted)};
  return sys.set_file_information(file, FileDispositionInfo, &disposition, sizeof disposition)
             ? Status{}
             : LastError();
}

NTSTATUS RenameAt(const Win32Calls& sys, HANDLE file, HANDLE folder, NativeView to, bool replace) {
  if (to.empty() || to.find_first_of(L"\\/:") != NativeView::npos) return kStatusObjectNameInvalid;
  const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + to.size() * sizeof(wchar_t);
  std::vector<std::byte> buffer(std::max(size, sizeof(FILE_RENAME_INFO)));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->Flags = (replace ? kRenameReplaceIfExists : 0) | kRenamePosixSemantics;
  rename->RootDirectory = folder;
  rename->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::copy(to.begin(), to.end(), rename->FileName);
  IO_STATUS_BLOCK io{};
  const auto length = static_cast<ULONG>(buffer.size());
  NTSTATUS status =
      sys.nt_set_information_file(file, &io, rename, length, kFileRenameInformationEx);
  if (status != 0 && status != kStatusAccessDenied && status != kStatusObjectNameCollision) {
    // Older systems, other file systems and wine know only the plain
    // rename; the flag word then reads as ReplaceIfExists.
    rename->Flags = replace ? kRenameReplaceIfExists : 0;
    status = sys.nt_set_information_file(file, &io, rename, length, ULONG{FileRenameInformation});
  }
  return status;
}

// A file's name goes now where the system allows (POSIX semantics), else
// when its last handle closes.
Status Delete(const Win32Calls& sys, HANDLE file) {
  ULONG flags = kDispositionDelete | kDispositionPosixSemantics;  // FILE_DISPOSITION_INFORMATION_EX
  IO_STATUS_BLOCK io{};
  if (sys.nt_set_information_file(file, &io, &flags, sizeof flags, kFileDispositionInformationEx) ==
      0) {
    return {};
  }
  return SetDeleted(sys, file, true);
}

// Where the system replaces only a file that nobody has open (before
// Windows 10 1809, other file systems, wine) and the old file is open (by
// the strip itself, or shared by another program), the old file steps aside,
// the new one takes its name, and the old one is deleted: two renames, each
// by handle, and the old file returns if the second fails. A run killed
// between them leaves the old file under its side name, which is plainly not
// a new file's: it is the user's file and must never be reported as one that
// may be deleted.
NTSTATUS ReplaceAside(const Win32Calls& sys, HANDLE file, HANDLE folder, NativeView to,
                      NativeString& left_aside) {
  HANDLE old = nullptr;
  NTSTATUS status = OpenEntry(sys, folder, to, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                              FILE_NON_DIRECTORY_FILE, old);
  if (status != 0) return status;
  FileInfo info;
  if (!HandleInfo(sys, old, info).ok() || !info.regular) {
    sys.close_handle(old);
    return kStatusAccessDenied;
  }
  NativeString aside = TempNameFor(to, Nonce());  // ".NAME.tavrel-old-<16 hex>"
  aside.insert(aside.size() - 16, L"old-");
  status = RenameAt(sys, old, folder, aside, false);
  if (status == 0) {
    status = RenameAt(sys, file, folder, to, false);
    // Where the old file could not be deleted, or could not come back, the
    // report names where it is.
    if (status == 0 ? !Delete(sys, old).ok() : RenameAt(sys, old, folder, to, false) != 0) {
      left_aside = aside;
    }
  }
  sys.close_handle(old);
  return status;
}

}  // namespace tavrel
