// Paste is a drop: files copied in a file manager, taken from the clipboard.
#pragma once

#include <QWidget>
#include <functional>

#include "path_drop.h"

namespace tavrel {

// The clipboard's file list (text/uri-list, decoded as a drop's), or a drop
// without a file list when it holds anything else.
PathDrop DropOfClipboard();

// Calls `paste` on the paste keys (Ctrl+V, Shift+Insert) anywhere in
// `window`, also while its read-only report box has the focus.
void OnPaste(QWidget* window, std::function<void()> paste);

}  // namespace tavrel
