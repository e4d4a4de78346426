/*
 * Keeps one path of open folders from a caller's top handle down to the deepest level, each level
 * opened by name from the level above. Descend and ReopenDeepest open levels and then call Held,
 * which closes the level that falls out of the window. Deepest and DeepestHandle reopen a closed
 * deepest level before they answer. Start must come first.
 */
#include "folder_chain.h"

namespace tavrel {

void FolderChain::Start(NativeHandle top, SharedFolder keep) {
  levels_.clear();
  top_ = top;
  keep_ = std::move(keep);
  started_ = true;
}

void FolderChain::ClimbTo(std::size_t depth) {
  // Deepest first, so a folder's handle goes before its parent's.
  while (Depth() > depth && !levels_.empty()) levels_.pop_back();
}

// With kHeldLevels at 48, opening level 50 resets levels_[1], which is level 2, leaving levels 3
// to 50 open beside the top.
void FolderChain::Held(std::size_t level) {
  // Open levels are the top and a run of at most kHeldLevels ending at the
  // deepest one opened: opening one closes the run's far end.
  if (level > kHeldLevels) levels_[level - kHeldLevels - 1].folder.reset();
}

Status FolderChain::ReopenDeepest() {
  const std::size_t deepest = Depth() - 1;
  if (IsOpen(deepest)) return {};
  // Level 0 always counts as open, so at worst the search stops at the top.
  std::size_t open = deepest;
  while (!IsOpen(open)) --open;
  for (std::size_t level = open + 1; level <= deepest; ++level) {
    Level& lost = levels_[level - 1];
    Handle handle;
    FileInfo now;
    Status s = OpenInto(fs_, handle, [&](NativeHandle& h) {
      return fs_.OpenSubfolder(HandleAt(level - 1), lost.name, h, now);
    });
    // A reopened level must be the folder first seen by that name; otherwise the climb down stops
    // with kChanged.
    if (s.ok() && !now.SameObjectAs(lost.seen)) s = {Reason::kChanged};
    if (!s.ok()) return s;
    lost.folder = std::make_shared<const OpenFolder>(std::move(handle));
    Held(level);
  }
  return {};
}

Status FolderChain::Descend(NativeView name, FileInfo& seen, const FileInfo* expect) {
  Status s = ReopenDeepest();
  if (!s.ok()) return s;
  Handle handle;
  s = OpenInto(fs_, handle, [&](NativeHandle& h) {
    return fs_.OpenSubfolder(HandleAt(Depth() - 1), name, h, seen);
  });
  if (s.ok() && expect && !seen.SameObjectAs(*expect)) s = {Reason::kChanged};
  if (!s.ok()) return s;
  levels_.push_back(
      {NativeString(name), seen, std::make_shared<const OpenFolder>(std::move(handle))});
  Held(Depth() - 1);
  return {};
}

Status FolderChain::Deepest(SharedFolder& folder) {
  const Status s = ReopenDeepest();
  if (s.ok()) folder = levels_.empty() ? keep_ : levels_.back().folder;
  return s;
}

Status FolderChain::DeepestHandle(NativeHandle& handle) {
  const Status s = ReopenDeepest();
  if (s.ok()) handle = HandleAt(Depth() - 1);
  return s;
}

}  // namespace tavrel
