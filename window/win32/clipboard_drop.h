// Paste is a drop: files copied in Explorer, taken from the clipboard.
#pragma once

#include <windows.h>

#include <functional>

#include "path_drop.h"

namespace tavrel {

// The clipboard's CF_HDROP file list, or a drop without a file list when it
// holds anything else. `owner` is the window that reads it.
PathDrop DropOfClipboard(HWND owner);

// Calls `paste` on the paste keys (Ctrl+V, Shift+Insert) in `box`, the
// window's read-only report box, which has the focus whenever the window has.
void OnPaste(HWND box, std::function<void()> paste);

}  // namespace tavrel
