// Names for new files made beside the file they will replace.
#pragma once

#include <cstdint>

#include "native.h"

namespace tavrel {

// ".<name>.tavrel-<16 hex>": hidden, and plainly not a file of the user's,
// should one be left behind by a crash. Long names are shortened so the
// result fits.
NativeString TempNameFor(NativeView name, std::uint64_t nonce);

// True for a name of that shape: an unfinished new file of some Tavrel run.
bool IsTempName(NativeView name);

// The folder part of `path`, separator included ("" for a bare name).
NativeView FolderOf(NativeView path);

}  // namespace tavrel
