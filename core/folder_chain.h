// One way down from an open folder and back up, used by the walk and by the
// strip alike: each level below the top is opened by name from the level
// above, links refused, and, where a first sighting is given, checked to be
// that very folder. At most kHeldLevels levels below the top are open at any
// moment, on the way down and on the way back: a level closed for depth is
// opened again from the nearest open level above it, closing behind as it
// goes, so a tree of any depth and shape stays within a fixed number of
// handles.
#pragma once

#include <cstddef>
#include <vector>

#include "open_folder.h"

namespace tavrel {

class FolderChain {
 public:
  static constexpr std::size_t kHeldLevels = 48;

  explicit FolderChain(FileServices& fs) : fs_(fs) {}
  FolderChain(const FolderChain&) = delete;
  FolderChain& operator=(const FolderChain&) = delete;

  // Starts again from the open folder `top` (level 0), which stays its
  // owner's; `keep` (may be empty) is held while the chain uses it.
  void Start(NativeHandle top, SharedFolder keep = nullptr);
  // Levels, the top included; 0 before Start.
  std::size_t Depth() const { return levels_.size() + (started_ ? 1 : 0); }
  // Climbs back until `depth` levels are left.
  void ClimbTo(std::size_t depth);
  // Opens `name` in the deepest level as a new deepest level; `seen` is what
  // was opened. With `expect`, anything but that folder is kChanged.
  Status Descend(NativeView name, FileInfo& seen, const FileInfo* expect = nullptr);
  // The deepest level, opened again if it was closed for depth. Level 0 is
  // given as `keep` was (possibly empty); DeepestHandle gives its handle.
  Status Deepest(SharedFolder& folder);
  // The handle of the deepest level, opened again if it was closed.
  Status DeepestHandle(NativeHandle& handle);

 private:
  struct Level {
    NativeString name;    // in the level above
    FileInfo seen;        // what was first opened by that name
    SharedFolder folder;  // empty while closed for depth
  };

  NativeHandle HandleAt(std::size_t level) const {
    return level == 0 ? top_ : levels_[level - 1].folder->handle();
  }
  bool IsOpen(std::size_t level) const { return level == 0 || levels_[level - 1].folder; }
  // Opens the deepest level if it is closed, from the nearest open level above.
  Status ReopenDeepest();
  // Makes `level` (just opened) the deepest open one, closing the level that
  // falls out of the held window.
  void Held(std::size_t level);

  FileServices& fs_;
  bool started_ = false;
  NativeHandle top_{};
  SharedFolder keep_;
  std::vector<Level> levels_;  // level 1 first
};

}  // namespace tavrel
