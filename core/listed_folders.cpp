#include "listed_folders.h"

namespace tavrel {

Status ListedFolders::Reach(std::uint32_t index, SharedFolder& folder) {
  if (!on_chain_.empty() && on_chain_.back() == index) return chain_.Deepest(folder);
  // The folders from the dropped one down to `index`, top first.
  path_.clear();
  for (std::uint32_t f = index; f != kNoFolder; f = folders_[f].parent) path_.push_back(f);
  const std::size_t depth = path_.size();
  const auto at = [&](std::size_t level) { return path_[depth - 1 - level]; };

  // Keep what the chain shares with it, climb back from the rest.
  if (on_chain_.empty() || on_chain_[0] != at(0)) {
    const SharedFolder& top = folders_[at(0)].held;
    chain_.Start(top->handle(), top);
    on_chain_.assign(1, at(0));
  }
  std::size_t kept = 1;
  while (kept < on_chain_.size() && kept < depth && on_chain_[kept] == at(kept)) ++kept;
  chain_.ClimbTo(kept);
  on_chain_.resize(kept);

  for (std::size_t level = kept; level < depth; ++level) {
    const std::uint32_t f = at(level);
    if (const auto bad = unreachable_.find(f); bad != unreachable_.end()) return bad->second;
    FileInfo now;
    Status s = chain_.Descend(folders_[f].name, now, &folders_[f].seen);
    if (!s.ok()) {
      // Moved, swapped or gone: so is everything the walk saw below it.
      if (s.reason == Reason::kNotFound) s = {Reason::kChanged, s.code};
      unreachable_.emplace(f, s);
      return s;
    }
    on_chain_.push_back(f);
  }
  return chain_.Deepest(folder);
}

}  // namespace tavrel
