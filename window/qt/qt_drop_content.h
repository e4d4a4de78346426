// A Qt drop seen as the core's drop content: the local files it carries.
#pragma once

#include <QMimeData>
#include <vector>

#include "drop_run.h"

namespace tavrel {

class QtDropContent final : public DropContent {
 public:
  explicit QtDropContent(const QMimeData* data);

  bool HasFileList() const override { return !paths_.empty(); }
  std::size_t PathCount() const override { return paths_.size(); }
  NativeString PathAt(std::size_t position) const override { return paths_.at(position - 1); }

 private:
  std::vector<NativeString> paths_;
};

}  // namespace tavrel
