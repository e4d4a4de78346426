// Win32 errors and NT statuses in terms the report can explain.
#include "win32_errors.h"

namespace tavrel {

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

DWORD NtError(NTSTATUS status) {
  // A conversion, not a call on a file: looked up once, outside the call table.
  using ToError = ULONG(NTAPI*)(NTSTATUS);
  static const auto to_error = reinterpret_cast<ToError>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
  return to_error(status);
}

Status FromNt(NTSTATUS status) {
  const DWORD e = NtError(status);
  // A file being deleted is as good as gone (Windows calls it access denied).
  if (status == kStatusDeletePending) return {Reason::kNotFound, static_cast<int>(e)};
  return FromError(e);
}

}  // namespace tavrel
