#include "folder_walk.h"

#include <vector>

#include "temp_name.h"

namespace tavrel {
namespace {

// Folder handles the walk keeps open at once. A deeper tree would need one per
// level; beyond this, ancestors are closed and opened again by name (and
// checked) when the walk climbs back to them.
constexpr std::size_t kHeldLevels = 48;

// Iterative, so no tree is too deep for the stack.
class Walker final : public FolderSink {
 public:
  Walker(FileServices& fs, WalkSink& sink) : fs_(fs), sink_(sink) {}
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;
  ~Walker() {
    for (std::size_t level = 1; level < levels_.size(); ++level) CloseLevel(level);
  }

  // `path` ends with a separator; `handle` stays the caller's.
  void Walk(NativeHandle handle, std::uint32_t index, NativeString path) {
    levels_.push_back({handle, true, index, {}, {}, 0, std::move(path), {}});
    List();
    while (!levels_.empty()) {
      Level& top = levels_.back();
      if (top.next == top.subfolders.size()) {
        if (levels_.size() > 1) CloseLevel(levels_.size() - 1);
        levels_.pop_back();
        continue;
      }
      // A copy: entering it grows the stack this name lives in.
      const NativeString name = top.subfolders[top.next++];
      NativeString child_path = top.path + name;
      child_path.push_back(NativeChar(std::filesystem::path::preferred_separator));
      if (sink_.Stopped()) {
        sink_.FoundError(std::move(child_path), {Reason::kCancelled});
      } else if (IsVersionStore(name)) {
        sink_.FoundError(std::move(child_path), {Reason::kVersionStore});
      } else {
        Enter(name, std::move(child_path));
      }
    }
  }

  void File(NativeView name) override {
    const NativeString& folder = levels_.back().path;
    NativeString full;
    full.reserve(folder.size() + name.size());
    full.append(folder).append(name);
    if (IsTempName(name)) {
      sink_.FoundError(std::move(full), {Reason::kLeftover});
    } else {
      sink_.FoundFile(std::move(full), levels_.back().index, folder.size());
    }
  }
  void Folder(NativeView name) override { levels_.back().subfolders.emplace_back(name); }
  void Skipped(NativeView name, Reason why) override { Failed(name, {why}); }
  void Failed(NativeView name, Status status) override {
    NativeString full(levels_.back().path);
    full.append(name);
    sink_.FoundError(std::move(full), status);
  }

 private:
  struct Level {
    NativeHandle handle;
    bool open;
    std::uint32_t index;
    NativeString name;  // in the parent
    FileInfo seen;
    std::size_t next;  // the next subfolder to enter
    NativeString path;
    std::vector<NativeString> subfolders;
  };

  // Lists the deepest level; its files go to the sink, its subfolders wait.
  void List() {
    Level& level = levels_.back();
    sink_.Walking(level.path);
    Status listed = fs_.List(level.handle, *this);
    listed.step = Reason::kCannotList;
    // Named with its trailing separator, so the line shows it is a folder.
    if (!listed.ok()) sink_.FoundError(level.path, listed);
  }

  void Enter(const NativeString& name, NativeString path) {
    NativeHandle child{};
    FileInfo seen;
    Status s = Reopen(levels_.size() - 1);
    if (s.ok()) s = fs_.OpenSubfolder(levels_.back().handle, name, child, seen);
    if (!s.ok()) {
      s.step = Reason::kCannotList;
      sink_.FoundError(std::move(path), s);
      return;
    }
    const std::uint32_t index = sink_.FoundFolder(levels_.back().index, name, seen);
    levels_.push_back({child, true, index, name, seen, 0, std::move(path), {}});
    // The dropped folder stays open; the levels just below the deepest do.
    if (levels_.size() > kHeldLevels + 1) CloseLevel(levels_.size() - kHeldLevels - 1);
    List();
  }

  // Opens `level` again, and what it needs above it, by name from the
  // nearest open ancestor: it must be the very folder the walk listed.
  Status Reopen(std::size_t level) {
    std::size_t open = level;
    while (!levels_[open].open) --open;
    for (std::size_t l = open + 1; l <= level; ++l) {
      Level& lost = levels_[l];
      FileInfo now;
      Status s = fs_.OpenSubfolder(levels_[l - 1].handle, lost.name, lost.handle, now);
      if (s.ok() && !now.SameObjectAs(lost.seen)) {
        fs_.Close(lost.handle);
        s = {Reason::kChanged};
      }
      if (!s.ok()) return s;
      lost.open = true;
    }
    return {};
  }

  void CloseLevel(std::size_t level) {
    Level& l = levels_[level];
    if (!l.open) return;
    fs_.Close(l.handle);
    l.open = false;
  }

  FileServices& fs_;
  WalkSink& sink_;
  // From the dropped folder down to the folder being walked.
  std::vector<Level> levels_;
};

}  // namespace

bool IsVersionStore(NativeView name) {
  static const NativeString stores[] = {Native(u8".git"), Native(u8".svn"), Native(u8".hg"),
                                        Native(u8".bzr")};
  for (const NativeString& store : stores) {
    if (name == store) return true;
  }
  return false;
}

void WalkFolder(FileServices& fs, NativeHandle handle, std::uint32_t folder, NativeString path,
                WalkSink& sink) {
  if (path.empty() || !IsSeparator(path.back())) {
    path.push_back(NativeChar(std::filesystem::path::preferred_separator));
  }
  Walker(fs, sink).Walk(handle, folder, std::move(path));
}

}  // namespace tavrel
