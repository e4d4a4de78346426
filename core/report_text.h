// How a path is written in the report: one written form per name, so no name
// can split its line or pass for another file's line. The core still uses the
// exact bytes for every file operation; only the report is written this way.
#pragma once

#include "native.h"

namespace tavrel {

// Appends `path` as the report writes it. On POSIX a backslash becomes "\\",
// a control character (C0 or DEL) "\r", "\n", "\t" or "\xNN", and a byte that
// is not part of valid UTF-8 "\xNN". On Windows, whose names hold neither
// backslashes nor control characters, an unpaired surrogate becomes "\uXXXX".
void AppendWritten(NativeString& out, NativeView path);

}  // namespace tavrel
