#include "folder_walk.h"

#include <vector>

namespace tavrel {
namespace {

class Walker final : public FolderSink {
 public:
  // `folder` ends with a separator.
  Walker(FileServices& fs, WalkSink& sink, NativeString folder)
      : fs_(fs), sink_(sink), path_(std::move(folder)) {}

  void Walk() {
    const size_t base = path_.size();
    const size_t first_sub = subfolders_.size();
    Status listed = fs_.List(path_, *this);
    listed.step = Reason::kCannotList;
    // Named with its trailing separator, so the line shows it is a folder.
    if (!listed.ok()) sink_.FoundError(path_, listed);
    // The listing is finished before any subfolder is entered.
    const size_t last_sub = subfolders_.size();
    for (size_t i = first_sub; i < last_sub; ++i) {
      path_.resize(base);
      path_ += subfolders_[i];
      path_.push_back(NativeChar(std::filesystem::path::preferred_separator));
      Walk();
    }
    subfolders_.resize(first_sub);
    path_.resize(base);
  }

  void File(NativeView name) override { sink_.FoundFile(Join(name)); }
  void Folder(NativeView name) override { subfolders_.emplace_back(name); }
  void Failed(NativeView name, Status status) override { sink_.FoundError(Join(name), status); }

 private:
  NativeString Join(NativeView name) const {
    NativeString full;
    full.reserve(path_.size() + name.size());
    full.append(path_).append(name);
    return full;
  }

  FileServices& fs_;
  WalkSink& sink_;
  // The folder being listed: one buffer for the whole walk.
  NativeString path_;
  // The subfolder names of every level being walked, one stack for all.
  std::vector<NativeString> subfolders_;
};

}  // namespace

void WalkFolder(FileServices& fs, NativeString folder, WalkSink& sink) {
  if (folder.empty() || !IsSeparator(folder.back())) {
    folder.push_back(NativeChar(std::filesystem::path::preferred_separator));
  }
  Walker(fs, sink, std::move(folder)).Walk();
}

}  // namespace tavrel
