// Opening relative to a folder handle, and what an open handle is.
#include "win32_handles.h"

#include <climits>

#include "win32_errors.h"

namespace tavrel {

std::wstring Long(const Win32Calls& sys, const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  DWORD size = sys.get_full_path_name(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = sys.get_full_path_name(path.c_str(), size, full.data(), nullptr);
  // Failed, or the working folder changed in between: the path as given.
  if (length == 0 || length >= size) return path;
  full.resize(length);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

NTSTATUS OpenAt(const Win32Calls& sys, HANDLE root, NativeView name, ACCESS_MASK access,
                ULONG share, ULONG disposition, ULONG options, HANDLE& out) {
  // UNICODE_STRING lengths are USHORT byte counts, so at most 32767 wide characters (65534 bytes)
  // fit. A longer name is refused rather than cut short.
  if (name.size() * sizeof(wchar_t) > USHRT_MAX - 1) return kStatusObjectNameInvalid;
  const auto bytes = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  UNICODE_STRING text{bytes, bytes, const_cast<PWSTR>(name.data())};
  OBJECT_ATTRIBUTES object;
  // With `root` as the root directory, `name` is looked up under that handle, and letter case is
  // ignored.
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK io{};
  out = nullptr;
  // FILE_SYNCHRONOUS_IO_NONALERT needs SYNCHRONIZE access on the handle, so both are always added
  // to what the caller asked for.
  return sys.nt_create_file(&out, access | SYNCHRONIZE, &object, &io, nullptr,
                            FILE_ATTRIBUTE_NORMAL, share, disposition,
                            options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
}

NTSTATUS OpenEntry(const Win32Calls& sys, HANDLE folder, NativeView name, ACCESS_MASK access,
                   ULONG share, ULONG disposition, ULONG options, HANDLE& out) {
  if (name.empty() || name == L"." || name == L".." ||
      name.find_first_of(L"\\/:") != NativeView::npos) {
    return kStatusObjectNameInvalid;
  }
  // FILE_OPEN_REPARSE_POINT opens a link itself instead of what it points to. HandleInfo then sees
  // the link and reports it as neither a folder nor a regular file.
  return OpenAt(sys, folder, name, access, share, disposition, options | FILE_OPEN_REPARSE_POINT,
                out);
}

Status HandleInfo(const Win32Calls& sys, HANDLE handle, FileInfo& info) {
  BY_HANDLE_FILE_INFORMATION fi;
  if (!sys.get_file_information(handle, &fi)) return LastError();
  const bool link = fi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
  const bool folder = fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  info.folder = folder && !link;
  // A regular file must also be of type FILE_TYPE_DISK. Pipes and character devices fail this test
  // even when no attribute sets them apart.
  info.regular = !folder && !link && sys.get_file_type(handle) == FILE_TYPE_DISK;
  info.size = (std::uint64_t{fi.nFileSizeHigh} << 32) | fi.nFileSizeLow;
  info.device = fi.dwVolumeSerialNumber;
  info.index = (std::uint64_t{fi.nFileIndexHigh} << 32) | fi.nFileIndexLow;
  // FILETIME counts 100-nanosecond ticks, so multiplying by 100 gives nanoseconds; one tick
  // becomes 100 ns.
  info.modified_ns =
      static_cast<std::int64_t>(((std::uint64_t{fi.ftLastWriteTime.dwHighDateTime} << 32) |
                                 fi.ftLastWriteTime.dwLowDateTime) *
                                100);
  info.links = fi.nNumberOfLinks;
  return {};
}

bool BasicInfo(const Win32Calls& sys, HANDLE handle, FILE_BASIC_INFO& basic) {
  return sys.get_file_information_ex(handle, FileBasicInfo, &basic, sizeof basic);
}

Status Checked(const Win32Calls& sys, HANDLE handle, FileInfo& info, bool FileInfo::*wanted,
               Status otherwise) {
  Status s = HandleInfo(sys, handle, info);
  // `wanted` picks the flag to test. With &FileInfo::folder, a regular file yields `otherwise`.
  if (s.ok() && !(info.*wanted)) s = otherwise;
  // On any failure the handle is closed here, so the caller owns it only when the status is ok.
  if (!s.ok()) sys.close_handle(handle);
  return s;
}

}  // namespace tavrel
