// A CF_HDROP file list, copied out as the core's drop content.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "path_drop.h"

namespace tavrel {

// No HDROP (nullptr): a drop of something other than files.
PathDrop DropOfHdrop(HDROP drop);

}  // namespace tavrel
