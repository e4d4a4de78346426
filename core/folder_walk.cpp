#include "folder_walk.h"

#include <vector>

namespace tavrel {
namespace {

class Walker final : public FolderSink {
 public:
  Walker(FileServices& fs, WalkSink& sink) : fs_(fs), sink_(sink) {}

  // `path` ends with a separator; it is the walk's one growing buffer.
  void Walk(NativeString& path) {
    const size_t base = path.size();
    const size_t first_sub = subfolders_.size();
    base_ = base;
    path_ = &path;
    Status listed = fs_.List(path, *this);
    listed.step = Reason::kCannotList;
    // Named with its trailing separator, so the line shows it is a folder.
    if (!listed.ok()) sink_.FoundError(path, listed);
    // The listing is finished before any subfolder is entered.
    const size_t last_sub = subfolders_.size();
    for (size_t i = first_sub; i < last_sub; ++i) {
      path.resize(base);
      path += subfolders_[i];
      path.push_back(NativeChar(std::filesystem::path::preferred_separator));
      Walk(path);
    }
    subfolders_.resize(first_sub);
    path.resize(base);
  }

  void File(NativeView name) override { sink_.FoundFile(Join(name)); }
  void Folder(NativeView name) override { subfolders_.emplace_back(name); }
  void Failed(NativeView name, Status status) override { sink_.FoundError(Join(name), status); }

 private:
  NativeString Join(NativeView name) {
    NativeString full;
    full.reserve(base_ + name.size());
    full.append(*path_, 0, base_).append(name);
    return full;
  }

  FileServices& fs_;
  WalkSink& sink_;
  NativeString* path_ = nullptr;
  size_t base_ = 0;
  // The subfolder names of every level being walked, one stack for all.
  std::vector<NativeString> subfolders_;
};

}  // namespace

void WalkFolder(FileServices& fs, NativeString folder, WalkSink& sink) {
  if (folder.empty() || !IsSeparator(folder.back())) {
    folder.push_back(NativeChar(std::filesystem::path::preferred_separator));
  }
  Walker(fs, sink).Walk(folder);
}

}  // namespace tavrel
