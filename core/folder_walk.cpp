#include "folder_walk.h"

#include <vector>

#include "temp_name.h"

namespace tavrel {
namespace {

class Walker final : public FolderSink {
 public:
  // `folder` ends with a separator.
  Walker(FileServices& fs, WalkSink& sink, NativeString folder)
      : fs_(fs), sink_(sink), path_(std::move(folder)) {}

  void Walk(NativeHandle handle, std::uint32_t index) {
    sink_.Walking(path_);
    folder_ = index;
    const size_t base = path_.size();
    const size_t first_sub = subfolders_.size();
    Status listed = fs_.List(handle, *this);
    listed.step = Reason::kCannotList;
    // Named with its trailing separator, so the line shows it is a folder.
    if (!listed.ok()) sink_.FoundError(path_, listed);
    // The listing is finished before any subfolder is entered.
    const size_t last_sub = subfolders_.size();
    for (size_t i = first_sub; i < last_sub; ++i) {
      path_.resize(base);
      path_ += subfolders_[i];
      path_.push_back(NativeChar(std::filesystem::path::preferred_separator));
      if (sink_.Stopped()) {
        sink_.FoundError(path_, {Reason::kCancelled});
      } else if (IsVersionStore(subfolders_[i])) {
        sink_.FoundError(path_, {Reason::kVersionStore});
      } else {
        Enter(handle, index, subfolders_[i]);
      }
    }
    subfolders_.resize(first_sub);
    path_.resize(base);
  }

  void File(NativeView name) override {
    NativeString full;
    full.reserve(path_.size() + name.size());
    full.append(path_).append(name);
    if (IsTempName(name)) {
      sink_.FoundError(std::move(full), {Reason::kLeftover});
    } else {
      sink_.FoundFile(std::move(full), folder_, path_.size());
    }
  }
  void Folder(NativeView name) override { subfolders_.emplace_back(name); }
  void Failed(NativeView name, Status status) override {
    NativeString full(path_);
    full.append(name);
    sink_.FoundError(std::move(full), status);
  }

 private:
  void Enter(NativeHandle parent, std::uint32_t parent_index, const NativeString& name) {
    NativeHandle child{};
    FileInfo seen;
    Status s = fs_.OpenSubfolder(parent, name, child, seen);
    if (!s.ok()) {
      s.step = Reason::kCannotList;
      sink_.FoundError(path_, s);
      return;
    }
    Walk(child, sink_.FoundFolder(parent_index, name, seen));
    fs_.Close(child);
  }

  FileServices& fs_;
  WalkSink& sink_;
  // The folder being listed: one buffer for the whole walk.
  NativeString path_;
  std::uint32_t folder_ = 0;
  // The subfolder names of every level being walked, one stack for all.
  std::vector<NativeString> subfolders_;
};

}  // namespace

bool IsVersionStore(NativeView name) {
  for (const char* store : {".git", ".svn", ".hg", ".bzr"}) {
    if (name == Native(std::u8string_view(reinterpret_cast<const char8_t*>(store)))) return true;
  }
  return false;
}

void WalkFolder(FileServices& fs, NativeHandle handle, std::uint32_t folder, NativeString path,
                WalkSink& sink) {
  if (path.empty() || !IsSeparator(path.back())) {
    path.push_back(NativeChar(std::filesystem::path::preferred_separator));
  }
  Walker(fs, sink, std::move(path)).Walk(handle, folder);
}

}  // namespace tavrel
