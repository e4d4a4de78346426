/*
 * Owed results pile up while they name one folder. A different folder flushes the previous one
 * first, and a failed flush marks every result that owed it.
 */
#include "folder_flush.h"

#include "temp_name.h"

namespace tavrel {

void FolderFlusher::Owe(const NativeString& replaced, std::size_t index) {
  const NativeView folder = FolderOf(replaced);
  if (folder != folder_) {
    Flush();
    folder_ = folder;
  }
  owing_.push_back(index);
}

void FolderFlusher::Flush() {
  if (owing_.empty()) return;
  const Status s = fs_.SyncFolder(folder_);
  if (!s.ok()) {
    for (const std::size_t i : owing_) results_[i].status = {Reason::kFolderNotSynced, s.code};
  }
  owing_.clear();
}

}  // namespace tavrel
