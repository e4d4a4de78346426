#include "folder_chain.h"

namespace tavrel {

namespace {
// Folders the chain keeps open at once; deeper ones are opened again from
// the nearest open ancestor when the list climbs back to them.
constexpr std::size_t kHeldLevels = 48;
}  // namespace

Status FolderChain::Reach(std::uint32_t index, SharedFolder& folder) {
  if (!open_.empty() && open_.back().first == index && open_.back().second) {
    folder = open_.back().second;
    return {};
  }
  // The folders from the dropped one down to `index`, top first.
  path_.clear();
  for (std::uint32_t f = index; f != kNoFolder; f = folders_[f].parent) path_.push_back(f);
  const std::size_t depth = path_.size();
  const auto at = [&](std::size_t level) { return path_[depth - 1 - level]; };
  // Keep what the chain shares with it, close the rest.
  std::size_t kept = 0;
  while (kept < open_.size() && kept < depth && open_[kept].first == at(kept)) ++kept;
  open_.resize(kept);
  if (kept == 0) open_.emplace_back(at(0), folders_[at(0)].held), kept = 1;
  // A level closed for depth is opened again like a new one.
  while (!open_[kept - 1].second) --kept;
  open_.resize(kept);

  for (std::size_t level = kept; level < depth; ++level) {
    const std::uint32_t f = at(level);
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
    if (open_.size() > kHeldLevels + 1) open_[open_.size() - kHeldLevels - 1].second.reset();
  }
  folder = open_.back().second;
  return {};
}

}  // namespace tavrel
