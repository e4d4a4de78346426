// A CF_HDROP file list seen as the core's drop content.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <vector>

#include "drop_run.h"

namespace tavrel {

class HdropContent final : public DropContent {
 public:
  // No HDROP (nullptr): a drop of something other than files.
  explicit HdropContent(HDROP drop);

  bool HasFileList() const override { return has_file_list_; }
  std::size_t PathCount() const override { return paths_.size(); }
  NativeString PathAt(std::size_t position) const override { return paths_.at(position - 1); }

 private:
  bool has_file_list_ = false;
  std::vector<NativeString> paths_;
};

}  // namespace tavrel
