// An open folder handle shared by everything that works in the folder: the
// checks of its files, their replaces, and the reopening of its subfolders.
// The handle is closed when the last user lets go.
#pragma once

#include <memory>

#include "file_services.h"
#include "handle.h"

namespace tavrel {

class OpenFolder {
 public:
  explicit OpenFolder(Handle handle) : handle_(std::move(handle)) {}

  NativeHandle handle() const { return handle_.get(); }

 private:
  Handle handle_;
};

using SharedFolder = std::shared_ptr<const OpenFolder>;

}  // namespace tavrel
