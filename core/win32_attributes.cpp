// Everything a file carries besides its bytes on Windows.
#include "win32_attributes.h"

// After windows.h, which it needs.
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "win32_copy.h"
#include "win32_errors.h"
#include "win32_handles.h"
#include "win32_rename.h"

namespace tavrel {
namespace {

// Frees what the security calls allocate.
struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};
using LocalPointer = std::unique_ptr<void, LocalFreer>;

// The attributes a file keeps across a replace. Read-only files are never
// replaced; the archive bit is set, as the content did change.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY;

bool SameSid(PSID a, PSID b) {
  return a == b || (a && b && EqualSid(a, b));
}
bool SameAcl(const ACL* a, const ACL* b) {
  return a == b || (a && b && a->AclSize == b->AclSize && std::memcmp(a, b, a->AclSize) == 0);
}
bool Protection(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL bit) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  return GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & bit);
}

// Owner, group, the access list with its inheritance flags, the integrity
// label, and the audit list where this process may see it: set through the
// handle as one descriptor, so nothing is recomputed from a parent path.
Status CopySecurity(const Win32Calls& sys, HANDLE from, HANDLE to, bool with_sacl) {
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                    DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION |
                                    (with_sacl ? SACL_SECURITY_INFORMATION : 0);
  PSID owner = nullptr, group = nullptr, my_owner = nullptr, my_group = nullptr;
  PACL dacl = nullptr, sacl = nullptr, my_dacl = nullptr, my_sacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  DWORD e = sys.get_security_info(from, SE_FILE_OBJECT, what, &owner, &group, &dacl, &sacl, &raw);
  if (e != ERROR_SUCCESS) return FromError(e);
  const LocalPointer old(raw);
  e = sys.get_security_info(to, SE_FILE_OBJECT, what, &my_owner, &my_group, &my_dacl, &my_sacl,
                            &raw);
  if (e != ERROR_SUCCESS) return FromError(e);
  const LocalPointer mine(raw);
  // What the new file already holds needs nothing (where access lists map
  // onto other permissions, as on wine, setting one is not always a no-op).
  if (!SameSid(owner, my_owner) &&
      !sys.set_kernel_object_security(to, OWNER_SECURITY_INFORMATION, old.get())) {
    return {Reason::kOwnerNotKept, static_cast<int>(GetLastError())};
  }
  if (!SameSid(group, my_group) &&
      !sys.set_kernel_object_security(to, GROUP_SECURITY_INFORMATION, old.get())) {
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
  if (rest != 0 && !sys.set_kernel_object_security(to, rest, old.get())) {
    return {Reason::kAttributesNotKept, static_cast<int>(GetLastError())};
  }
  return {};
}

Status CopyStream(const Win32Calls& sys, HANDLE from, HANDLE to, NativeView name) {
  HANDLE in = nullptr, out = nullptr;
  NTSTATUS status =
      OpenAt(sys, from, name, FILE_GENERIC_READ, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE, in);
  if (status != 0) return FromNt(status);
  status =
      OpenAt(sys, to, name, FILE_GENERIC_WRITE, 0, FILE_OVERWRITE_IF, FILE_NON_DIRECTORY_FILE, out);
  if (status != 0) {
    sys.close_handle(in);
    return FromNt(status);
  }
  const Status s = CopyRange(sys, in, 0, UINT64_MAX, out, 0, {});
  sys.close_handle(in);
  sys.close_handle(out);
  return s;
}

// Named data streams (a download's zone mark, a program's own data), opened
// relative to the files' handles. A file system without them refuses the query.
Status CopyStreams(const Win32Calls& sys, HANDLE from, HANDLE to) {
  std::vector<std::byte> buffer(16 * 1024);
  while (!sys.get_file_information_ex(from, FileStreamInfo, buffer.data(),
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
  if (!sys.get_file_information_ex(to, FileStandardInfo, &standard, sizeof standard)) {
    return LastError();
  }
  Status s = standard.DeletePending ? SetDeleted(sys, to, false) : Status{};
  for (const NativeString& name : names) {
    if (!s.ok()) break;
    s = CopyStream(sys, from, to, name);
  }
  if (standard.DeletePending) SetDeleted(sys, to, true);
  return s.ok() ? s : Status{Reason::kAttributesNotKept, s.code};
}

// NTFS extended attributes (WSL keeps a file's Linux owner and mode there).
Status CopyExtendedAttributes(const Win32Calls& sys, HANDLE from, HANDLE to) {
  IO_STATUS_BLOCK io{};
  ULONG size = 0;  // FILE_EA_INFORMATION
  if (sys.nt_query_information_file(from, &io, &size, sizeof size, ULONG{FileEaInformation}) != 0 ||
      size == 0) {
    return {};
  }
  // The whole set fits in 64 KiB; the listing form is larger than `size`.
  std::vector<std::byte> buffer(128 * 1024);
  NTSTATUS status =
      sys.nt_query_ea_file(from, &io, buffer.data(), static_cast<ULONG>(buffer.size()), FALSE,
                           nullptr, 0, nullptr, TRUE);
  if (status == 0) {
    status = sys.nt_set_ea_file(to, &io, buffer.data(), static_cast<ULONG>(io.Information));
  }
  return status == 0 ? Status{}
                     : Status{Reason::kAttributesNotKept, static_cast<int>(NtError(status))};
}

// NTFS compression, either way: the new file may have taken its folder's.
Status CopyCompression(const Win32Calls& sys, HANDLE from, DWORD old, HANDLE to, DWORD now) {
  if (((old ^ now) & FILE_ATTRIBUTE_COMPRESSED) == 0) return {};
  USHORT format = COMPRESSION_FORMAT_NONE;
  DWORD bytes = 0;
  if ((old & FILE_ATTRIBUTE_COMPRESSED) &&
      !sys.device_io_control(from, FSCTL_GET_COMPRESSION, nullptr, 0, &format, sizeof format,
                             &bytes, nullptr)) {
    format = COMPRESSION_FORMAT_DEFAULT;
  }
  if (!sys.device_io_control(to, FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0, &bytes,
                             nullptr)) {
    return {Reason::kAttributesNotKept, static_cast<int>(GetLastError())};
  }
  return {};
}

}  // namespace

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

Status CopyWin32Attributes(const Win32Calls& sys, HANDLE from, HANDLE to, bool sacl) {
  FILE_BASIC_INFO old, now;
  if (!BasicInfo(sys, from, old) || !BasicInfo(sys, to, now)) return LastError();
  // Encryption cannot be given to a file through its handle, and a plain
  // copy of an encrypted file would put its content on disk in the clear.
  if ((old.FileAttributes & FILE_ATTRIBUTE_ENCRYPTED) &&
      !(now.FileAttributes & FILE_ATTRIBUTE_ENCRYPTED)) {
    return {Reason::kAttributesNotKept};
  }
  // Streams first: they are opened through the new file's name, which its
  // security, once copied, may no longer allow.
  Status s = CopyStreams(sys, from, to);
  if (s.ok()) s = CopyExtendedAttributes(sys, from, to);
  if (s.ok()) s = CopyCompression(sys, from, old.FileAttributes, to, now.FileAttributes);
  if (!s.ok()) return s;
  FILE_BASIC_INFO basic{};  // zero times stay as they are
  basic.CreationTime = old.CreationTime;
  basic.FileAttributes = (old.FileAttributes & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE;
  if (!sys.set_file_information(to, FileBasicInfo, &basic, sizeof basic)) {
    return {Reason::kAttributesNotKept, static_cast<int>(GetLastError())};
  }
  return CopySecurity(sys, from, to, sacl);
}

}  // namespace tavrel
