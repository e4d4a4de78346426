// An open folder handle shared by everything that works in the folder: the
// checks of its files, their replaces, and the reopening of its subfolders.
// When the last user lets go, the renames made in it are flushed once, and the
// handle is closed.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "file_services.h"
#include "handle.h"

namespace tavrel {

// Where flushes that failed are written down, for the results that owed them.
struct FlushLedger {
  std::mutex mutex;
  std::vector<std::pair<std::size_t, Status>> failed;
};

class OpenFolder {
 public:
  OpenFolder(FileServices& fs, Handle handle) : fs_(fs), handle_(std::move(handle)) {}
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();

  NativeHandle handle() const { return handle_.get(); }
  // The result at `index` renamed a file in this folder: the folder is
  // flushed before the handle closes, and a failure goes to `ledger`.
  void Owe(std::size_t index, FlushLedger& ledger);

 private:
  FileServices& fs_;
  Handle handle_;
  std::mutex mutex_;
  std::vector<std::size_t> owing_;
  FlushLedger* ledger_ = nullptr;
};

using SharedFolder = std::shared_ptr<OpenFolder>;

}  // namespace tavrel
