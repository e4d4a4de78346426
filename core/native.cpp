#include "native.h"

#include <type_traits>

namespace tavrel {
namespace {

// A template, so that only the branch of this platform's character type is built.
template <typename Char>
std::basic_string<Char> FromUtf8(std::u8string_view text) {
  if constexpr (std::is_same_v<Char, char>) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
  } else {
    // UTF-8 to UTF-16; the input is our own well-formed literals.
    std::basic_string<Char> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
      const auto b = static_cast<unsigned char>(text[i]);
      const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
      for (size_t k = 1; k < len && i + k < text.size(); ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
      }
      i += len;
      if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<Char>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<Char>(0xDC00 + (cp & 0x3FF)));
      } else {
        out.push_back(static_cast<Char>(cp));
      }
    }
    return out;
  }
}

}  // namespace

NativeString Native(std::u8string_view text) {
  return FromUtf8<NativeChar>(text);
}

}  // namespace tavrel
