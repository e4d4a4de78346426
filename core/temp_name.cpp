#include "temp_name.h"

#include <algorithm>

namespace tavrel {

namespace {
// Leaves room for the suffix within the usual 255-unit limit of a name.
constexpr size_t kMaxKeptName = 200;
}  // namespace

NativeString TempNameFor(NativeView name, std::uint64_t nonce) {
  NativeString temp(1, NativeChar('.'));
  temp.append(name.substr(0, std::min(name.size(), kMaxKeptName)));
  temp += Native(u8".tavrel-");
  constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 60; shift >= 0; shift -= 4) {
    temp.push_back(static_cast<NativeChar>(kHex[(nonce >> shift) & 0xF]));
  }
  return temp;
}

NativeView FolderOf(NativeView path) {
  size_t end = path.size();
  while (end > 0 && !IsSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

}  // namespace tavrel
