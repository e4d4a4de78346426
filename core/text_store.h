// Where a run keeps the names and paths it reports: packed into large blocks
// that never move, so a million short names cost their characters and little
// else, and a view into the store stays valid for the store's life.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "native.h"

namespace tavrel {

class TextStore {
 public:
  TextStore() = default;
  TextStore(TextStore&&) = default;
  TextStore& operator=(TextStore&&) = default;

  // Keeps `first` and `second` one after the other; the view covers both.
  NativeView Keep(NativeView first, NativeView second = {});

 private:
  std::vector<std::unique_ptr<NativeChar[]>> blocks_;
  std::size_t used_ = 0;  // in the last block
  std::size_t room_ = 0;  // what the last block has left
};

}  // namespace tavrel
