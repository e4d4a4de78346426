// Renames, replaces and deletes, each through a handle to the very file.
#pragma once

#include <cstdint>

#include "win32_calls.h"

namespace tavrel {

// Random bits for new names; each thread has its own generator.
std::uint64_t Nonce();

// Deleted, or no longer, when the file's last handle closes.
Status SetDeleted(const Win32Calls& sys, HANDLE file, bool deleted);

// Gives `file` the name `to` in `folder`; with `replace`, in place of a file
// there. With POSIX semantics where the system has them (Windows 10 1809 and
// later, NTFS), so the replaced file may still be open elsewhere.
NTSTATUS RenameAt(const Win32Calls& sys, HANDLE file, HANDLE folder, NativeView to, bool replace);

// A file's name goes now where the system allows (POSIX semantics), else
// when its last handle closes.
Status Delete(const Win32Calls& sys, HANDLE file);

// Puts `file` in place of `to` in `folder` where the system refuses to
// replace an open file: the old file steps aside first. `left_aside` is set
// to the old file's side name when it is left there.
NTSTATUS ReplaceAside(const Win32Calls& sys, HANDLE file, HANDLE folder, NativeView to,
                      NativeString& left_aside);

}  // namespace tavrel
