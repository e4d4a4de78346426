// File services on Windows. A dropped path is opened once through the Win32
// path calls (long paths through the \\?\ prefix, added here only); below it,
// everything is opened with NtCreateFile relative to an open folder handle,
// one name at a time, and never through a reparse point (symbolic link,
// junction, mount point): what was opened is checked on its handle.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "file_services.h"
#include "temp_name.h"

namespace tavrel {
namespace {

// ntstatus.h does not mix with windows.h; these are the few this file tells apart.
constexpr NTSTATUS kStatusAccessDenied = static_cast<NTSTATUS>(0xC0000022);
constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS kStatusSharingViolation = static_cast<NTSTATUS>(0xC0000043);
constexpr NTSTATUS kStatusDeletePending = static_cast<NTSTATUS>(0xC0000056);
constexpr NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);
constexpr NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103);
constexpr NTSTATUS kStatusObjectNameInvalid = static_cast<NTSTATUS>(0xC0000033);
constexpr ULONG kFileRenameInformationEx = 65;  // newer than mingw's list of classes
constexpr ULONG kFileDispositionInformationEx = 64;
constexpr ULONG kDispositionDelete = 0x1;
constexpr ULONG kDispositionPosixSemantics = 0x2;
constexpr ULONG kRenameReplaceIfExists = 0x1;
constexpr ULONG kRenamePosixSemantics = 0x2;

// ntdll's calls, looked up once (mingw links no import library for ntdll by
// default): NtCreateFile is the only open relative to a folder handle.
struct Ntdll {
  using QueryEa = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, BOOLEAN, PVOID, ULONG,
                                   PULONG, BOOLEAN);
  using SetEa = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG);
  // The class as a number: some are newer than mingw's enumeration.
  using SetInformation = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);

  decltype(&::NtCreateFile) create_file;
  decltype(&::NtQueryInformationFile) query_information;
  SetInformation set_information;
  decltype(&::RtlNtStatusToDosError) status_to_error;
  QueryEa query_ea;
  SetEa set_ea;
};

template <typename F>
F Lookup(HMODULE module, const char* name) {
  // Through the generic function pointer type, which converts to any other.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

const Ntdll& Nt() {
  static const Ntdll nt = [] {
    const HMODULE m = GetModuleHandleW(L"ntdll.dll");
    return Ntdll{Lookup<decltype(&::NtCreateFile)>(m, "NtCreateFile"),
                 Lookup<decltype(&::NtQueryInformationFile)>(m, "NtQueryInformationFile"),
                 Lookup<Ntdll::SetInformation>(m, "NtSetInformationFile"),
                 Lookup<decltype(&::RtlNtStatusToDosError)>(m, "RtlNtStatusToDosError"),
                 Lookup<Ntdll::QueryEa>(m, "NtQueryEaFile"),
                 Lookup<Ntdll::SetEa>(m, "NtSetEaFile")};
  }();
  return nt;
}

Status FromError(DWORD e) {
  const int code = static_cast<int>(e);
  switch (e) {
    case ERROR_SUCCESS:
      return {};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return {Reason::kNotFound, code};
    case ERROR_ACCESS_DENIED:
      return {Reason::kAccessDenied, code};
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return {Reason::kInUse, code};
    case ERROR_WRITE_PROTECT:
      return {Reason::kReadOnlyVolume, code};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return {Reason::kDiskFull, code};
    case ERROR_FILENAME_EXCED_RANGE:
      return {Reason::kNameTooLong, code};
    case ERROR_TOO_MANY_OPEN_FILES:
      return {Reason::kTooManyOpen, code};
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return {Reason::kUnsupported, code};
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
      return {Reason::kIoError, code};
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_SEM_TIMEOUT:
    case ERROR_DEV_NOT_EXIST:
      return {Reason::kDisconnected, code};
    case ERROR_FILE_TOO_LARGE:
      return {Reason::kTooLarge, code};
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
      return {Reason::kNoMemory, code};
    default:
      return {Reason::kSystemError, code};
  }
}

Status LastError() {
  return FromError(GetLastError());
}

Status FromNt(NTSTATUS status) {
  const DWORD e = Nt().status_to_error(status);
  // A file being deleted is as good as gone (Windows calls it access denied).
  if (status == kStatusDeletePending) return {Reason::kNotFound, static_cast<int>(e)};
  return FromError(e);
}

// The form of a path the wide APIs take at any length: full, backslashes,
// with \\?\ or \\?\UNC\ in front. The report keeps the path as dropped.
std::wstring Long(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  full.resize(size);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// Opens `name` relative to `root` (a folder, or a file for one of its
// streams): the system resolves nothing above `root`.
NTSTATUS OpenAt(HANDLE root, NativeView name, ACCESS_MASK access, ULONG share, ULONG disposition,
                ULONG options, HANDLE& out) {
  if (name.size() * sizeof(wchar_t) > USHRT_MAX - 1) return kStatusObjectNameInvalid;
  const auto bytes = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  UNICODE_STRING text{bytes, bytes, const_cast<PWSTR>(name.data())};
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK io{};
  out = nullptr;
  return Nt().create_file(&out, access | SYNCHRONIZE, &object, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                          share, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
}

// A name of one entry in a folder: never a path, the folder itself or a stream.
NTSTATUS OpenEntry(HANDLE folder, NativeView name, ACCESS_MASK access, ULONG share,
                   ULONG disposition, ULONG options, HANDLE& out) {
  if (name.empty() || name == L"." || name == L".." ||
      name.find_first_of(L"\\/:") != NativeView::npos) {
    return kStatusObjectNameInvalid;
  }
  return OpenAt(folder, name, access, share, disposition, options | FILE_OPEN_REPARSE_POINT, out);
}

Status HandleInfo(HANDLE handle, FileInfo& info) {
  BY_HANDLE_FILE_INFORMATION fi;
  if (!GetFileInformationByHandle(handle, &fi)) return LastError();
  const bool link = fi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
  const bool folder = fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  info.folder = folder && !link;
  info.regular = !folder && !link && GetFileType(handle) == FILE_TYPE_DISK;
  info.size = (std::uint64_t{fi.nFileSizeHigh} << 32) | fi.nFileSizeLow;
  info.device = fi.dwVolumeSerialNumber;
  info.index = (std::uint64_t{fi.nFileIndexHigh} << 32) | fi.nFileIndexLow;
  info.modified_ns =
      static_cast<std::int64_t>(((std::uint64_t{fi.ftLastWriteTime.dwHighDateTime} << 32) |
                                 fi.ftLastWriteTime.dwLowDateTime) *
                                100);
  info.links = fi.nNumberOfLinks;
  return {};
}

// Attributes and times only: cheaper than the full query, which builds the name.
bool BasicInfo(HANDLE handle, FILE_BASIC_INFO& basic) {
  return GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic);
}

// What a handle just opened is; it is kept only when it is `wanted`
// (FileInfo::folder or FileInfo::regular), else closed with `otherwise`.
Status Checked(HANDLE handle, FileInfo& info, bool FileInfo::*wanted, Status otherwise) {
  Status s = HandleInfo(handle, info);
  if (s.ok() && !(info.*wanted)) s = otherwise;
  if (!s.ok()) CloseHandle(handle);
  return s;
}

// Random bits for new names; each thread has its own generator.
std::uint64_t Nonce() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  return random();
}

// Deleted, or no longer, when the file's last handle closes.
Status SetDeleted(HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(deleted)};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)
             ? Status{}
             : LastError();
}

Status ReadAt(HANDLE file, std::uint64_t offset, std::span<std::byte> into, std::size_t& got) {
  got = 0;
  while (got < into.size()) {
    OVERLAPPED at{};
    const std::uint64_t position = offset + got;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size() - got, 1u << 30));
    if (!ReadFile(file, into.data() + got, want, &n, &at)) {
      const DWORD e = GetLastError();
      if (e == ERROR_HANDLE_EOF) break;
      return FromError(e);
    }
    if (n == 0) break;
    got += n;
  }
  return {};
}

Status WriteAt(HANDLE file, std::uint64_t offset, std::span<const std::byte> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD n = 0;
    if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, &at)) {
      return LastError();
    }
    done += n;
  }
  return {};
}

// Copies [begin, end) of `from` (or to its end, whichever comes first) to
// `at` in `to`, in bounded memory. The buffer is the thread's own: several
// files are copied at once.
Status CopyRange(HANDLE from, std::uint64_t begin, std::uint64_t end, HANDLE to, std::uint64_t at,
                 const GoOn& go_on) {
  constexpr std::size_t kBuffer = std::size_t{1} << 17;
  thread_local const std::unique_ptr<std::byte[]> buffer = std::make_unique<std::byte[]>(kBuffer);
  for (std::uint64_t position = begin; position < end;) {
    if (const Status s = go_on(); !s.ok()) return s;
    std::size_t got = 0;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, end - position));
    Status s = ReadAt(from, position, {buffer.get(), want}, got);
    if (!s.ok()) return s;
    if (got == 0) break;
    s = WriteAt(to, at + (position - begin), {buffer.get(), got});
    if (!s.ok()) return s;
    position += got;
  }
  return {};
}

// Copies only the ranges of a sparse file that hold data, so its holes stay
// holes, and gives the copy the same length.
Status CopySparse(HANDLE from, std::uint64_t offset, HANDLE to, std::uint64_t at,
                  const GoOn& go_on) {
  DWORD bytes = 0;
  if (!DeviceIoControl(to, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &bytes, nullptr)) {
    return LastError();
  }
  FILE_ALLOCATED_RANGE_BUFFER query{};
  query.FileOffset.QuadPart = static_cast<LONGLONG>(offset);
  query.Length.QuadPart = LLONG_MAX - query.FileOffset.QuadPart;
  FILE_ALLOCATED_RANGE_BUFFER ranges[64];
  for (;;) {
    const BOOL all = DeviceIoControl(from, FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query,
                                     ranges, sizeof ranges, &bytes, nullptr);
    if (!all && GetLastError() != ERROR_MORE_DATA) return LastError();
    const std::size_t n = bytes / sizeof ranges[0];
    for (std::size_t i = 0; i < n; ++i) {
      const auto start =
          std::max(static_cast<std::uint64_t>(ranges[i].FileOffset.QuadPart), offset);
      const auto end = static_cast<std::uint64_t>(ranges[i].FileOffset.QuadPart) +
                       static_cast<std::uint64_t>(ranges[i].Length.QuadPart);
      const Status s = CopyRange(from, start, end, to, at + (start - offset), go_on);
      if (!s.ok()) return s;
    }
    if (all || n == 0) break;
    const FILE_ALLOCATED_RANGE_BUFFER& last = ranges[n - 1];
    query.FileOffset.QuadPart = last.FileOffset.QuadPart + last.Length.QuadPart;
    query.Length.QuadPart = LLONG_MAX - query.FileOffset.QuadPart;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(from, &size)) return LastError();
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(
      at + std::max(static_cast<std::uint64_t>(size.QuadPart), offset) - offset);
  return SetFileInformationByHandle(to, FileEndOfFileInfo, &end, sizeof end) ? Status{}
                                                                             : LastError();
}

// Gives `file` the name `to` in `folder`; with `replace`, in place of a file
// there. With POSIX semantics where the system has them (Windows 10 1809 and
// later, NTFS), so the replaced file may still be open elsewhere.
NTSTATUS RenameAt(HANDLE file, HANDLE folder, NativeView to, bool replace) {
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
  NTSTATUS status = Nt().set_information(file, &io, rename, length, kFileRenameInformationEx);
  if (status != 0 && status != kStatusAccessDenied && status != kStatusObjectNameCollision) {
    // Older systems, other file systems and wine know only the plain
    // rename; the flag word then reads as ReplaceIfExists.
    rename->Flags = replace ? kRenameReplaceIfExists : 0;
    status = Nt().set_information(file, &io, rename, length, ULONG{FileRenameInformation});
  }
  return status;
}

// A file's name goes now where the system allows (POSIX semantics), else
// when its last handle closes.
Status Delete(HANDLE file) {
  ULONG flags = kDispositionDelete | kDispositionPosixSemantics;  // FILE_DISPOSITION_INFORMATION_EX
  IO_STATUS_BLOCK io{};
  if (Nt().set_information(file, &io, &flags, sizeof flags, kFileDispositionInformationEx) == 0) {
    return {};
  }
  return SetDeleted(file, true);
}

// Where the system replaces only a file that nobody has open (before
// Windows 10 1809, other file systems, wine) and the old file is open (by
// the strip itself, or shared by another program), the old file steps aside,
// the new one takes its name, and the old one is deleted: two renames, each
// by handle, and the old file returns if the second fails. A run killed
// between them leaves the old file under its side name, which is plainly not
// a new file's: it is the user's file and must never be reported as one that
// may be deleted.
NTSTATUS ReplaceAside(HANDLE file, HANDLE folder, NativeView to, NativeString& left_aside) {
  HANDLE old = nullptr;
  NTSTATUS status = OpenEntry(folder, to, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                              FILE_NON_DIRECTORY_FILE, old);
  if (status != 0) return status;
  FileInfo info;
  if (!HandleInfo(old, info).ok() || !info.regular) {
    CloseHandle(old);
    return kStatusAccessDenied;
  }
  NativeString aside = TempNameFor(to, Nonce());  // ".NAME.tavrel-old-<16 hex>"
  aside.insert(aside.size() - 16, L"old-");
  status = RenameAt(old, folder, aside, false);
  if (status == 0) {
    status = RenameAt(file, folder, to, false);
    // Where the old file could not be deleted, or could not come back, the
    // report names where it is.
    if (status == 0 ? !Delete(old).ok() : RenameAt(old, folder, to, false) != 0) {
      left_aside = aside;
    }
  }
  CloseHandle(old);
  return status;
}

// Frees what the security calls allocate.
struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};
using LocalPointer = std::unique_ptr<void, LocalFreer>;

// Whether this process may read and write audit lists (SACLs): only with
// SeSecurityPrivilege enabled, which is rare. Without it a SACL cannot even
// be seen, so it cannot be kept.
bool SecurityPrivilegeEnabled() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  LUID luid;
  PRIVILEGE_SET check{1, PRIVILEGE_SET_ALL_NECESSARY, {}};
  BOOL enabled = FALSE;
  if (LookupPrivilegeValueW(nullptr, SE_SECURITY_NAME, &luid)) {
    check.Privilege[0].Luid = luid;
    PrivilegeCheck(token, &check, &enabled);
  }
  CloseHandle(token);
  return enabled;
}

// The attributes a file keeps across a replace. Read-only files are never
// replaced; the archive bit is set, as the content did change.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY;

class Win32FileServices final : public FileServices {
 public:
  Win32FileServices() : sacl_(SecurityPrivilegeEnabled()) {}
  ~Win32FileServices() override {
    for (const auto& [key, file] : pending_) CloseHandle(file.handle);
  }

  Status Kind(const NativeString& path, PathKind& kind) override {
    const DWORD attributes = GetFileAttributesW(Long(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    // A dropped junction or link to a folder is walked through.
    kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kFolder : PathKind::kFile;
    return {};
  }

  Status OpenFolder(const NativeString& path, NativeHandle& folder, FileInfo& info) override {
    folder = CreateFileW(Long(path).c_str(), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return LastError();
    return Checked(folder, info, &FileInfo::folder, {Reason::kChanged});
  }

  Status OpenParent(const NativeString& path, NativeHandle& folder, NativeString& name) override {
    std::wstring full = Long(path);
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      const Status s = FinalPath(full);  // a dropped link stays a link: its target is stripped
      if (!s.ok()) return s;
    }
    const std::size_t slash = full.rfind(L'\\');
    if (slash == std::wstring::npos || slash + 1 == full.size()) return {Reason::kNotFound};
    name = full.substr(slash + 1);
    full.resize(slash + 1);  // the separator stays: "\\?\C:\" is a root, "\\?\C:" a volume
    folder = CreateFileW(full.c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return folder == INVALID_HANDLE_VALUE ? LastError() : Status{};
  }

  Status OpenSubfolder(NativeHandle parent, NativeView name, NativeHandle& folder,
                       FileInfo& info) override {
    const NTSTATUS status =
        OpenEntry(parent, name, kFolderAccess, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE, folder);
    // A file, link or junction where the folder was: not the folder that was seen.
    if (status == kStatusNotADirectory) return {Reason::kChanged};
    if (status != 0) return FromNt(status);
    return Checked(folder, info, &FileInfo::folder, {Reason::kChanged});
  }

  Status List(NativeHandle folder, FolderSink& sink) override {
    // A listing's position belongs to the handle, and the folder's handle may
    // be shared: this listing reads through a handle of its own to the same folder.
    HANDLE own = nullptr;
    const NTSTATUS status = OpenAt(folder, {}, FILE_LIST_DIRECTORY, kShareAll, FILE_OPEN,
                                   FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, own);
    if (status != 0) return FromNt(status);
    constexpr std::size_t kBuffer = 64 * 1024;
    const auto buffer = std::make_unique<std::byte[]>(kBuffer);
    Status result;
    for (auto kind = FileFullDirectoryRestartInfo;; kind = FileFullDirectoryInfo) {
      if (!GetFileInformationByHandleEx(own, kind, buffer.get(), kBuffer)) {
        const DWORD e = GetLastError();
        // Nothing (more) in it.
        if (e != ERROR_NO_MORE_FILES && e != ERROR_FILE_NOT_FOUND) result = FromError(e);
        break;
      }
      for (const std::byte* at = buffer.get();;) {
        const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(at);
        const NativeView name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
        const DWORD a = entry->FileAttributes;
        // Hidden and read-only entries are listed; system entries never, and
        // reparse points (junctions, links, mount points) are not followed.
        if (name != L"." && name != L".." && (a & FILE_ATTRIBUTE_SYSTEM) == 0) {
          if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
            sink.Skipped(name, Reason::kLink);
          } else if (a & FILE_ATTRIBUTE_DIRECTORY) {
            sink.Folder(name);
          } else {
            sink.File(name);
          }
        }
        if (entry->NextEntryOffset == 0) break;
        at += entry->NextEntryOffset;
      }
    }
    CloseHandle(own);
    return result;
  }

  Status Open(NativeHandle folder, NativeView name, NativeHandle& file, FileInfo& info) override {
    // Shared for everything, so another program's open handle does not stop us.
    const ACCESS_MASK access = FILE_GENERIC_READ | (sacl_ ? ACCESS_SYSTEM_SECURITY : 0);
    const NTSTATUS status =
        OpenEntry(folder, name, access, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE, file);
    if (status == kStatusFileIsADirectory) return {Reason::kNotRegularFile};
    if (status != 0) return FromNt(status);
    return Checked(file, info, &FileInfo::regular, {Reason::kNotRegularFile});
  }

  Status OpenToStrip(NativeHandle folder, NativeView name, OldFile& old, FileInfo& info) override {
    old.aside.clear();
    // Not shared for writing: a program that has it open for writing makes
    // this a sharing violation, and none can open it so while it is held.
    // The system keeps that promise itself; nothing is left to watch.
    old.guarded = false;
    const ACCESS_MASK access = FILE_GENERIC_READ | (sacl_ ? ACCESS_SYSTEM_SECURITY : 0);
    const NTSTATUS status = OpenEntry(folder, name, access, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      FILE_OPEN, FILE_NON_DIRECTORY_FILE, old.handle);
    if (status == kStatusFileIsADirectory) return {Reason::kNotRegularFile};
    if (status == kStatusSharingViolation) {
      return {Reason::kBeingWritten, static_cast<int>(ERROR_SHARING_VIOLATION)};
    }
    if (status != 0) return FromNt(status);
    return Checked(old.handle, info, &FileInfo::regular, {Reason::kNotRegularFile});
  }

  Status Watched(const OldFile&) override { return {}; }

  Status Info(NativeHandle file, FileInfo& info) override { return HandleInfo(file, info); }

  Status Read(NativeHandle file, std::uint64_t offset, std::span<std::byte> into,
              std::size_t& got) override {
    return ReadAt(file, offset, into, got);
  }

  Status Close(NativeHandle handle) override {
    return CloseHandle(handle) ? Status{} : LastError();
  }

  Status CheckReplaceable(NativeHandle, NativeView, NativeHandle file) override {
    // Checked here: a privileged process could write it all the same.
    FILE_BASIC_INFO basic;
    if (!BasicInfo(file, basic)) return LastError();
    return (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) ? Status{Reason::kReadOnly} : Status{};
  }

  Status Create(NativeHandle folder, NativeView name, NewFile& fresh) override {
    // Rights to give it the old file's owner, security and audit list.
    const ACCESS_MASK access = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE | WRITE_DAC |
                               WRITE_OWNER | (sacl_ ? ACCESS_SYSTEM_SECURITY : 0);
    for (int attempt = 0; attempt < 100; ++attempt) {
      NativeString temp = TempNameFor(name, Nonce());
      HANDLE file = nullptr;
      // Readable by others: once renamed, it is the user's file while these
      // handles last. Nobody else may write, rename or delete it meanwhile.
      const NTSTATUS status = OpenEntry(folder, temp, access, FILE_SHARE_READ, FILE_CREATE,
                                        FILE_NON_DIRECTORY_FILE, file);
      if (status == kStatusObjectNameCollision) continue;
      if (status != 0) return FromNt(status);
      // Deleted when its last handle closes, however the run ends, until
      // Replace puts it in place. A file system that cannot do that leaves a
      // named file, which the core removes on failure.
      const bool doomed = SetDeleted(file, true).ok();
      // Replace and Remove act on this very file through a handle of their
      // own, whatever has been put under its name meanwhile.
      HANDLE own = nullptr;
      if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &own, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        const Status s = LastError();
        Delete(file);
        CloseHandle(file);
        return s;
      }
      {
        std::lock_guard lock(mutex_);
        pending_[{folder, temp}] = {own, doomed};
      }
      fresh.handle = file;
      fresh.name = std::move(temp);
      return {};
    }
    return FromError(ERROR_FILE_EXISTS);
  }

  Status Copy(NativeHandle from, std::uint64_t offset, NativeHandle to,
              const GoOn& go_on) override {
    FILE_BASIC_INFO basic;
    LARGE_INTEGER end;
    if (!BasicInfo(from, basic) || !GetFileSizeEx(to, &end)) return LastError();
    const auto at = static_cast<std::uint64_t>(end.QuadPart);
    if (basic.FileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) {
      return CopySparse(from, offset, to, at, go_on);
    }
    return CopyRange(from, offset, UINT64_MAX, to, at, go_on);
  }

  Status CopyAttributes(NativeHandle from, NativeHandle to) override {
    FILE_BASIC_INFO old, now;
    if (!BasicInfo(from, old) || !BasicInfo(to, now)) return LastError();
    // Encryption cannot be given to a file through its handle, and a plain
    // copy of an encrypted file would put its content on disk in the clear.
    if ((old.FileAttributes & FILE_ATTRIBUTE_ENCRYPTED) &&
        !(now.FileAttributes & FILE_ATTRIBUTE_ENCRYPTED)) {
      return {Reason::kAttributesNotKept};
    }
    // Streams first: they are opened through the new file's name, which its
    // security, once copied, may no longer allow.
    Status s = CopyStreams(from, to);
    if (s.ok()) s = CopyExtendedAttributes(from, to);
    if (s.ok()) s = CopyCompression(from, old.FileAttributes, to, now.FileAttributes);
    if (!s.ok()) return s;
    FILE_BASIC_INFO basic{};  // zero times stay as they are
    basic.CreationTime = old.CreationTime;
    basic.FileAttributes = (old.FileAttributes & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    if (!SetFileInformationByHandle(to, FileBasicInfo, &basic, sizeof basic)) {
      return {Reason::kAttributesNotKept, static_cast<int>(GetLastError())};
    }
    return CopySecurity(from, to);
  }

  Status Flush(NativeHandle file) override {
    return FlushFileBuffers(file) ? Status{} : LastError();
  }

  // It has had its name from the start; Replace keeps it, as late as can be.
  Status Name(NativeHandle, NativeView, NewFile&) override { return {}; }

  Status Identify(NativeHandle folder, NativeView name, FileInfo& info) override {
    HANDLE handle = nullptr;
    const NTSTATUS status =
        OpenEntry(folder, name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0, handle);
    if (status != 0) return FromNt(status);
    const Status s = HandleInfo(handle, info);
    CloseHandle(handle);
    return s;
  }

  Status Replace(NativeHandle folder, NewFile& fresh, NativeView to, OldFile& old) override {
    // An open file cannot be replaced in one step where renames are not
    // POSIX's: the old file is let go first.
    CloseHandle(old.handle);
    const NativeView from = fresh.name;
    Pending file = TakePending(folder, from);
    const bool ours = file.handle != nullptr;
    if (!ours) {
      const NTSTATUS status = OpenEntry(folder, from, DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                                        FILE_OPEN, FILE_NON_DIRECTORY_FILE, file.handle);
      if (status != 0) return FromNt(status);
      FileInfo info;
      const Status s = Checked(file.handle, info, &FileInfo::regular, {Reason::kNotRegularFile});
      if (!s.ok()) return s;
    }
    // Kept from here on, if it takes the old file's place.
    Status s = file.doomed ? SetDeleted(file.handle, false) : Status{};
    if (s.ok()) {
      NTSTATUS status = RenameAt(file.handle, folder, to, true);
      if (status == kStatusAccessDenied) {
        status = ReplaceAside(file.handle, folder, to, old.aside);
      }
      if (status != 0) s = FromNt(status);
      if (!s.ok() && file.doomed) SetDeleted(file.handle, true);
    }
    if (ours && !s.ok()) {
      // Still ours to remove.
      std::lock_guard lock(mutex_);
      pending_[{folder, NativeString(from)}] = file;
    } else {
      CloseHandle(file.handle);
    }
    if (s.ok()) fresh.name.clear();
    return s;
  }

  // NTFS journals the rename itself; a folder handle cannot be flushed
  // without write access to the folder.
  Status SyncFolder(NativeHandle) override { return {}; }

  Status Remove(NativeHandle folder, NativeView name) override {
    HANDLE file = TakePending(folder, name).handle;
    if (!file) {
      const NTSTATUS status =
          OpenEntry(folder, name, DELETE, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE, file);
      if (status == kStatusDeletePending) return {};
      if (status != 0) return FromNt(status);
    }
    const Status s = Delete(file);
    CloseHandle(file);
    return s;
  }

 private:
  using PendingKey = std::pair<NativeHandle, NativeString>;

  // A new file made by Create: a handle of its own, and whether it is to be
  // deleted with its last handle.
  struct Pending {
    HANDLE handle = nullptr;
    bool doomed = false;
  };

  // What Create kept for the new file `name` in `folder`, now the caller's.
  Pending TakePending(NativeHandle folder, NativeView name) {
    std::lock_guard lock(mutex_);
    const auto it = pending_.find({folder, NativeString(name)});
    if (it == pending_.end()) return {};
    const Pending file = it->second;
    pending_.erase(it);
    return file;
  }

  // The path a dropped link finally names.
  static Status FinalPath(std::wstring& path) {
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    std::wstring final(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
    if (n >= final.size()) {
      final.resize(n + 1);
      n = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
    }
    const Status s = n == 0 ? LastError() : Status{};
    CloseHandle(handle);
    if (!s.ok()) return s;
    final.resize(n);
    path = std::move(final);
    return {};
  }

  // Owner, group, the access list with its inheritance flags, the integrity
  // label, and the audit list where this process may see it: set through the
  // handle as one descriptor, so nothing is recomputed from a parent path.
  Status CopySecurity(HANDLE from, HANDLE to) const {
    const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                      DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION |
                                      (sacl_ ? SACL_SECURITY_INFORMATION : 0);
    PSID owner = nullptr, group = nullptr, my_owner = nullptr, my_group = nullptr;
    PACL dacl = nullptr, sacl = nullptr, my_dacl = nullptr, my_sacl = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    DWORD e = GetSecurityInfo(from, SE_FILE_OBJECT, what, &owner, &group, &dacl, &sacl, &raw);
    if (e != ERROR_SUCCESS) return FromError(e);
    const LocalPointer old(raw);
    e = GetSecurityInfo(to, SE_FILE_OBJECT, what, &my_owner, &my_group, &my_dacl, &my_sacl, &raw);
    if (e != ERROR_SUCCESS) return FromError(e);
    const LocalPointer mine(raw);
    // What the new file already holds needs nothing (where access lists map
    // onto other permissions, as on wine, setting one is not always a no-op).
    if (!SameSid(owner, my_owner) &&
        !SetKernelObjectSecurity(to, OWNER_SECURITY_INFORMATION, old.get())) {
      return {Reason::kOwnerNotKept, static_cast<int>(GetLastError())};
    }
    if (!SameSid(group, my_group) &&
        !SetKernelObjectSecurity(to, GROUP_SECURITY_INFORMATION, old.get())) {
      return {Reason::kGroupNotKept, static_cast<int>(GetLastError())};
    }
    SECURITY_INFORMATION rest = 0;
    if (!SameAcl(dacl, my_dacl) ||
        Protection(old.get(), SE_DACL_PROTECTED) != Protection(mine.get(), SE_DACL_PROTECTED)) {
      rest |= DACL_SECURITY_INFORMATION;
    }
    if (!SameAcl(sacl, my_sacl) ||
        Protection(old.get(), SE_SACL_PROTECTED) != Protection(mine.get(), SE_SACL_PROTECTED)) {
      rest |= what & (LABEL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION);
    }
    if (rest != 0 && !SetKernelObjectSecurity(to, rest, old.get())) {
      return {Reason::kAttributesNotKept, static_cast<int>(GetLastError())};
    }
    return {};
  }

  static bool SameSid(PSID a, PSID b) { return a == b || (a && b && EqualSid(a, b)); }
  static bool SameAcl(const ACL* a, const ACL* b) {
    return a == b || (a && b && a->AclSize == b->AclSize && std::memcmp(a, b, a->AclSize) == 0);
  }
  static bool Protection(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL bit) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    return GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & bit);
  }

  // Named data streams (a download's zone mark, a program's own data), opened
  // relative to the files' handles. A file system without them refuses the query.
  static Status CopyStreams(HANDLE from, HANDLE to) {
    std::vector<std::byte> buffer(16 * 1024);
    while (!GetFileInformationByHandleEx(from, FileStreamInfo, buffer.data(),
                                         static_cast<DWORD>(buffer.size()))) {
      const DWORD e = GetLastError();
      if (e == ERROR_MORE_DATA && buffer.size() < (std::size_t{1} << 24)) {
        buffer.resize(buffer.size() * 2);
        continue;
      }
      if (e == ERROR_HANDLE_EOF || e == ERROR_NOT_SUPPORTED || e == ERROR_INVALID_PARAMETER ||
          e == ERROR_INVALID_FUNCTION) {
        return {};
      }
      return {Reason::kAttributesNotKept, static_cast<int>(e)};
    }
    std::vector<NativeString> names;
    for (const std::byte* at = buffer.data();;) {
      const auto* entry = reinterpret_cast<const FILE_STREAM_INFO*>(at);
      const NativeView name(entry->StreamName, entry->StreamNameLength / sizeof(wchar_t));
      if (name != L"::$DATA") names.emplace_back(name);
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
    if (names.empty()) return {};
    // A file about to be deleted takes no new stream: it is kept meanwhile.
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(to, FileStandardInfo, &standard, sizeof standard)) {
      return LastError();
    }
    Status s = standard.DeletePending ? SetDeleted(to, false) : Status{};
    for (const NativeString& name : names) {
      if (!s.ok()) break;
      s = CopyStream(from, to, name);
    }
    if (standard.DeletePending) SetDeleted(to, true);
    return s.ok() ? s : Status{Reason::kAttributesNotKept, s.code};
  }

  static Status CopyStream(HANDLE from, HANDLE to, NativeView name) {
    HANDLE in = nullptr, out = nullptr;
    NTSTATUS status =
        OpenAt(from, name, FILE_GENERIC_READ, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE, in);
    if (status != 0) return FromNt(status);
    status =
        OpenAt(to, name, FILE_GENERIC_WRITE, 0, FILE_OVERWRITE_IF, FILE_NON_DIRECTORY_FILE, out);
    if (status != 0) {
      CloseHandle(in);
      return FromNt(status);
    }
    const Status s = CopyRange(in, 0, UINT64_MAX, out, 0, {});
    CloseHandle(in);
    CloseHandle(out);
    return s;
  }

  // NTFS extended attributes (WSL keeps a file's Linux owner and mode there).
  static Status CopyExtendedAttributes(HANDLE from, HANDLE to) {
    IO_STATUS_BLOCK io{};
    ULONG size = 0;  // FILE_EA_INFORMATION
    if (Nt().query_information(from, &io, &size, sizeof size, FileEaInformation) != 0 ||
        size == 0) {
      return {};
    }
    // The whole set fits in 64 KiB; the listing form is larger than `size`.
    std::vector<std::byte> buffer(128 * 1024);
    NTSTATUS status = Nt().query_ea(from, &io, buffer.data(), static_cast<ULONG>(buffer.size()),
                                    FALSE, nullptr, 0, nullptr, TRUE);
    if (status == 0) {
      status = Nt().set_ea(to, &io, buffer.data(), static_cast<ULONG>(io.Information));
    }
    return status == 0
               ? Status{}
               : Status{Reason::kAttributesNotKept, static_cast<int>(Nt().status_to_error(status))};
  }

  // NTFS compression, either way: the new file may have taken its folder's.
  static Status CopyCompression(HANDLE from, DWORD old, HANDLE to, DWORD now) {
    if (((old ^ now) & FILE_ATTRIBUTE_COMPRESSED) == 0) return {};
    USHORT format = COMPRESSION_FORMAT_NONE;
    DWORD bytes = 0;
    if ((old & FILE_ATTRIBUTE_COMPRESSED) &&
        !DeviceIoControl(from, FSCTL_GET_COMPRESSION, nullptr, 0, &format, sizeof format, &bytes,
                         nullptr)) {
      format = COMPRESSION_FORMAT_DEFAULT;
    }
    if (!DeviceIoControl(to, FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0, &bytes,
                         nullptr)) {
      return {Reason::kAttributesNotKept, static_cast<int>(GetLastError())};
    }
    return {};
  }

  const bool sacl_;
  std::mutex mutex_;
  std::map<PendingKey, Pending> pending_;  // guarded by mutex_
};

}  // namespace

std::unique_ptr<FileServices> MakePlatformFileServices() {
  return std::make_unique<Win32FileServices>();
}

}  // namespace tavrel
