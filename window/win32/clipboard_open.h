// Opening the clipboard, which another program may hold open for a moment.
#pragma once

#include <windows.h>

namespace tavrel {

// Opens the clipboard for `owner`, trying again for up to 40 ms while another
// program (a clipboard manager, a program reading it) holds it open, so a copy
// or a paste is not lost to that moment. False when it stays held.
bool OpenClipboardSoon(HWND owner);

}  // namespace tavrel
