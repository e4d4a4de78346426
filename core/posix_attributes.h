// Everything a file carries besides its bytes, given from an old file to the
// new one that replaces it: owner and group, file flags, extended attributes
// (POSIX ACLs among them) and permission bits.
#pragma once

#include "posix_syscalls.h"

namespace tavrel {

Status CopyPosixAttributes(const PosixSyscalls& sys, int from, int to);

}  // namespace tavrel
