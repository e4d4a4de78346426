#include "text_store.h"

#include <algorithm>

namespace tavrel {
namespace {

// 128 KiB on POSIX: a block is far larger than a name, so little is lost at
// its end, and a text longer than a quarter of one gets a block of its own.
constexpr std::size_t kBlockChars = (std::size_t{128} << 10) / sizeof(NativeChar);

}  // namespace

NativeView TextStore::Keep(NativeView first, NativeView second) {
  const std::size_t size = first.size() + second.size();
  if (size == 0) return {};
  NativeChar* at = nullptr;
  if (size > kBlockChars / 4) {
    // Before the last block, so that block goes on filling.
    auto own = std::make_unique<NativeChar[]>(size);
    at = own.get();
    blocks_.insert(blocks_.empty() ? blocks_.end() : blocks_.end() - 1, std::move(own));
  } else {
    if (size > room_) {
      blocks_.push_back(std::make_unique<NativeChar[]>(kBlockChars));
      used_ = 0;
      room_ = kBlockChars;
    }
    at = blocks_.back().get() + used_;
    used_ += size;
    room_ -= size;
  }
  std::copy(first.begin(), first.end(), at);
  std::copy(second.begin(), second.end(), at + first.size());
  return NativeView(at, size);
}

}  // namespace tavrel
