#include "hdrop_content.h"

namespace tavrel {

HdropContent::HdropContent(HDROP drop) {
  if (drop == nullptr) return;
  has_file_list_ = true;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  paths_.reserve(count);
  for (UINT i = 0; i < count; ++i) {
    // Any length: no MAX_PATH buffer.
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
    paths_.push_back(std::move(path));
  }
}

}  // namespace tavrel
