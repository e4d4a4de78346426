// Path and report text in the platform's own string type.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrel {

// Paths travel through the core exactly as the platform gave them: bytes on
// POSIX, UTF-16 on Windows. Nothing is ever re-encoded.
using NativeString = std::filesystem::path::string_type;
using NativeChar = NativeString::value_type;
using NativeView = std::basic_string_view<NativeChar>;

// Our own texts (written as UTF-8 in the source) in the native string type.
NativeString Native(std::u8string_view text);

// True for a character that separates folder and name on this platform.
constexpr bool IsSeparator(NativeChar c) {
  return c == NativeChar('/') || c == NativeChar(std::filesystem::path::preferred_separator);
}

}  // namespace tavrel
