/*
 * Builds and recognizes names for temporary files. TempNameFor puts a dot first, keeps at most 200
 * units of the original name, then appends the tag and the nonce as 16 lowercase hex digits.
 * IsTempName checks that shape from the end backward. FolderOf cuts a path just after its last
 * separator.
 */
#include "temp_name.h"

#include <algorithm>

namespace tavrel {

namespace {
// Leaves room for the suffix within the usual 255-unit limit of a name.
constexpr size_t kMaxKeptName = 200;
constexpr size_t kHexDigits = 16;
constexpr char kHex[] = "0123456789abcdef";
}  // namespace

NativeString TempNameFor(NativeView name, std::uint64_t nonce) {
  NativeString temp(1, NativeChar('.'));
  temp.append(name.substr(0, std::min(name.size(), kMaxKeptName)));
  temp += Native(u8".tavrel-");
  // The highest nibble comes first and zeros are kept, so a nonce of 0x1f becomes
  // "000000000000001f".
  for (int shift = 60; shift >= 0; shift -= 4) {
    temp.push_back(static_cast<NativeChar>(kHex[(nonce >> shift) & 0xF]));
  }
  return temp;
}

bool IsTempName(NativeView name) {
  const NativeString tag = Native(u8".tavrel-");
  // The shortest name accepted is the dot, the tag and the digits. The kept name in between is not
  // checked and may be empty.
  if (name.size() < 1 + tag.size() + kHexDigits || name.front() != NativeChar('.')) return false;
  const NativeView hex = name.substr(name.size() - kHexDigits);
  const bool all_hex = std::all_of(hex.begin(), hex.end(), [](NativeChar c) {
    return (c >= NativeChar('0') && c <= NativeChar('9')) ||
           (c >= NativeChar('a') && c <= NativeChar('f'));
  });
  return all_hex && name.substr(name.size() - kHexDigits - tag.size(), tag.size()) == tag;
}

NativeView FolderOf(NativeView path) {
  size_t end = path.size();
  while (end > 0 && !IsSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

}  // namespace tavrel
