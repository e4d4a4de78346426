#include "folder_walk.h"

#include <vector>

#include "folder_chain.h"
#include "temp_name.h"

namespace tavrel {
namespace {

// Iterative, so no tree is too deep for the stack. The folders are held by a
// bounded chain: a deep branch costs no more handles than a shallow one, also
// when the walk climbs back from it.
class Walker final : public FolderSink {
 public:
  Walker(FileServices& fs, WalkSink& sink) : sink_(sink), chain_(fs) {}
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  // `path` ends with a separator; `handle` stays the caller's.
  void Walk(FileServices& fs, NativeHandle handle, std::uint32_t index, NativeString path) {
    chain_.Start(handle);
    levels_.push_back({index, 0, std::move(path), {}});
    List(fs, handle);
    while (!levels_.empty()) {
      Level& top = levels_.back();
      if (top.next == top.subfolders.size()) {
        levels_.pop_back();
        chain_.ClimbTo(levels_.size());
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
        Enter(fs, name, std::move(child_path));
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
  // What the walk keeps of each level of the chain.
  struct Level {
    std::uint32_t index;
    std::size_t next;  // the next subfolder to enter
    NativeString path;
    std::vector<NativeString> subfolders;
  };

  // Lists the deepest level; its files go to the sink, its subfolders wait.
  void List(FileServices& fs, NativeHandle handle) {
    Level& level = levels_.back();
    sink_.Walking(level.path);
    Status listed = fs.List(handle, *this);
    listed.step = Reason::kCannotList;
    // Named with its trailing separator, so the line shows it is a folder.
    if (!listed.ok()) sink_.FoundError(level.path, listed);
  }

  void Enter(FileServices& fs, const NativeString& name, NativeString path) {
    FileInfo seen;
    Status s = chain_.Descend(name, seen);
    NativeHandle child{};
    if (s.ok()) s = chain_.DeepestHandle(child);
    if (!s.ok()) {
      s.step = Reason::kCannotList;
      sink_.FoundError(std::move(path), s);
      return;
    }
    const std::uint32_t index = sink_.FoundFolder(levels_.back().index, name, seen);
    levels_.push_back({index, 0, std::move(path), {}});
    List(fs, child);
  }

  WalkSink& sink_;
  FolderChain chain_;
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
  Walker(fs, sink).Walk(fs, handle, folder, std::move(path));
}

}  // namespace tavrel
