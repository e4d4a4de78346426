// Everything a file carries besides its bytes on Windows, given from an old
// file to the new one that replaces it: named streams, extended attributes,
// compression, attribute bits and creation time, and its security (owner,
// group, access and audit lists, integrity label).
#pragma once

#include "win32_calls.h"

namespace tavrel {

// Whether this process may read and write audit lists (SACLs): only with
// SeSecurityPrivilege enabled, which is rare. Without it a SACL cannot even
// be seen, so it cannot be kept.
bool SecurityPrivilegeEnabled();

// `sacl`: the audit list is copied too (SecurityPrivilegeEnabled()).
Status CopyWin32Attributes(const Win32Calls& sys, HANDLE from, HANDLE to, bool sacl);

}  // namespace tavrel
