/*
 * Tracks, for each folder index under one mutex, the strips handed out, the entries that renamed
 * and whether the run has gone past the folder. Begin, End, Pass and PassAll hand back a Due once
 * Settled finds the folder passed with no strip left. The caller then runs Make, whose flush
 * happens outside the lock, and TakeFailed gathers the failures.
 */
#include "folder_flushes.h"

namespace tavrel {

void FolderFlushes::Begin(std::uint32_t index, const SharedFolder& folder) {
  std::lock_guard lock(mutex_);
  Owed& owed = owed_[index];
  owed.folder = folder;
  ++owed.strips;
  // A folder met again later in the list is gone past only after that.
  owed.passed = false;
}

std::optional<FolderFlushes::Due> FolderFlushes::End(std::uint32_t index, std::size_t entry,
                                                     bool renamed) {
  std::lock_guard lock(mutex_);
  // This expects Begin for the same index first. The entry stays until it is both passed and free
  // of strips.
  const auto at = owed_.find(index);
  if (renamed) at->second.renamed.push_back(entry);
  --at->second.strips;
  return Settled(at);
}

std::optional<FolderFlushes::Due> FolderFlushes::Pass(std::uint32_t index) {
  std::lock_guard lock(mutex_);
  const auto at = owed_.find(index);
  if (at == owed_.end()) return std::nullopt;
  at->second.passed = true;
  return Settled(at);
}

std::vector<FolderFlushes::Due> FolderFlushes::PassAll() {
  std::lock_guard lock(mutex_);
  std::vector<Due> due;
  for (auto at = owed_.begin(); at != owed_.end();) {
    at->second.passed = true;
    // Saved before Settled, which may erase the current entry and invalidate `at`.
    const auto next = std::next(at);
    if (auto d = Settled(at)) due.push_back(std::move(*d));
    at = next;
  }
  return due;
}

std::optional<FolderFlushes::Due> FolderFlushes::Settled(
    std::unordered_map<std::uint32_t, Owed>::iterator at) {
  Owed& owed = at->second;
  if (!owed.passed || owed.strips > 0) return std::nullopt;
  std::optional<Due> due;
  if (!owed.renamed.empty()) due = Due{std::move(owed.folder), std::move(owed.renamed)};
  owed_.erase(at);
  return due;
}

void FolderFlushes::Make(const Due& due) {
  const Status s = fs_.SyncFolder(due.folder->handle());
  if (s.ok()) return;
  std::lock_guard lock(mutex_);
  for (const std::size_t entry : due.renamed) {
    failed_.emplace_back(entry, Status{Reason::kFolderNotSynced, s.code});
  }
}

std::vector<std::pair<std::size_t, Status>> FolderFlushes::TakeFailed() {
  std::lock_guard lock(mutex_);
  return std::move(failed_);
}

}  // namespace tavrel
