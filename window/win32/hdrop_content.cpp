/*
 * Copies each path of a CF_HDROP file list, of any length, into a PathDrop; a null handle gives an
 * empty drop.
 */
#include "hdrop_content.h"

namespace tavrel {

PathDrop DropOfHdrop(HDROP drop) {
  if (drop == nullptr) return {};
  // An index of 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  std::vector<NativeString> paths;
  paths.reserve(count);
  for (UINT i = 0; i < count; ++i) {
    // Any length: no MAX_PATH buffer.
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
    paths.push_back(std::move(path));
  }
  return PathDrop(std::move(paths));
}

}  // namespace tavrel
