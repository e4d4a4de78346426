// Opening relative to a folder handle, one name at a time and never through a
// reparse point, and what an open handle is.
#pragma once

#include <string>

#include "win32_calls.h"

namespace tavrel {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// The form of a path the wide APIs take at any length: full, backslashes,
// with \\?\ or \\?\UNC\ in front. The report keeps the path as dropped.
std::wstring Long(const Win32Calls& sys, const std::wstring& path);

// Opens `name` relative to `root` (a folder, or a file for one of its
// streams): the system resolves nothing above `root`.
NTSTATUS OpenAt(const Win32Calls& sys, HANDLE root, NativeView name, ACCESS_MASK access,
                ULONG share, ULONG disposition, ULONG options, HANDLE& out);

// A name of one entry in a folder: never a path, the folder itself or a stream.
NTSTATUS OpenEntry(const Win32Calls& sys, HANDLE folder, NativeView name, ACCESS_MASK access,
                   ULONG share, ULONG disposition, ULONG options, HANDLE& out);

Status HandleInfo(const Win32Calls& sys, HANDLE handle, FileInfo& info);

// Attributes and times only: cheaper than the full query, which builds the name.
bool BasicInfo(const Win32Calls& sys, HANDLE handle, FILE_BASIC_INFO& basic);

// What a handle just opened is; it is kept only when it is `wanted`
// (FileInfo::folder or FileInfo::regular), else closed with `otherwise`.
Status Checked(const Win32Calls& sys, HANDLE handle, FileInfo& info, bool FileInfo::*wanted,
               Status otherwise);

}  // namespace tavrel
