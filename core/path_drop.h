// A drop's content copied out of the window system: whether it carried a file
// list, and its paths in order. It owns its paths, so a run can outlive the
// event that delivered them.
#pragma once

#include <utility>
#include <vector>

#include "drop_run.h"

namespace tavrel {

class PathDrop final : public DropContent {
 public:
  PathDrop() = default;
  explicit PathDrop(std::vector<NativeString> paths, bool has_file_list = true)
      : paths_(std::move(paths)), has_file_list_(has_file_list) {}

  bool HasFileList() const override { return has_file_list_; }
  std::size_t PathCount() const override { return paths_.size(); }
  NativeString PathAt(std::size_t position) const override { return paths_.at(position - 1); }

 private:
  std::vector<NativeString> paths_;
  bool has_file_list_ = false;
};

}  // namespace tavrel
