#include "folder_chain.h"

namespace tavrel {

Status FolderChain::Reach(std::uint32_t index, SharedFolder& folder) {
  if (!open_.empty() && open_.back().first == index) {
    folder = open_.back().second;
    return {};
  }
  // The folders from the dropped one down to `index`, top first.
  path_.clear();
  for (std::uint32_t f = index; f != kNoFolder; f = folders_[f].parent) path_.push_back(f);
  std::size_t depth = path_.size();
  // Keep what the chain shares with it, close the rest.
  std::size_t kept = 0;
  while (kept < open_.size() && kept < depth && open_[kept].first == path_[depth - 1 - kept]) {
    ++kept;
  }
  open_.resize(kept);
  if (kept == 0) open_.emplace_back(path_.back(), folders_[path_.back()].held), kept = 1;

  for (std::size_t level = kept; level < depth; ++level) {
    const std::uint32_t f = path_[depth - 1 - level];
    if (const auto bad = unreachable_.find(f); bad != unreachable_.end()) return bad->second;
    const FolderRecord& record = folders_[f];
    NativeHandle handle{};
    FileInfo now;
    Status s = fs_.OpenSubfolder(open_.back().second->handle(), record.name, handle, now);
    if (s.ok() && !now.SameObjectAs(record.seen)) {
      fs_.Close(handle);
      s = {Reason::kChanged};
    }
    if (!s.ok()) {
      // Moved, swapped or gone: so is everything the walk saw below it.
      if (s.reason == Reason::kNotFound) s = {Reason::kChanged, s.code};
      unreachable_.emplace(f, s);
      return s;
    }
    open_.emplace_back(f, std::make_shared<OpenFolder>(fs_, handle));
  }
  folder = open_.back().second;
  return {};
}

}  // namespace tavrel
