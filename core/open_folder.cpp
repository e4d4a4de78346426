/*
 * On destruction, syncs the folder once if entries are owed, and writes one kFolderNotSynced
 * failure per owing entry into the ledger passed to Owe.
 */
#include "open_folder.h"

namespace tavrel {

OpenFolder::~OpenFolder() {
  if (!owing_.empty()) {
    const Status s = fs_.SyncFolder(handle_.get());
    if (!s.ok()) {
      std::lock_guard lock(ledger_->mutex);
      for (const std::size_t i : owing_) {
        ledger_->failed.emplace_back(i, Status{Reason::kFolderNotSynced, s.code});
      }
    }
  }
}

void OpenFolder::Owe(std::size_t index, FlushLedger& ledger) {
  std::lock_guard lock(mutex_);
  owing_.push_back(index);
  ledger_ = &ledger;
}

}  // namespace tavrel
