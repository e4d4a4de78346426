/*
 * Writes a path for the report so that no name can break or fake a line. AppendWritten picks, at
 * compile time, AppendBytes for byte names or AppendUnits for UTF-16 names. Both hand control
 * characters to AppendControl, and both write hex escapes through AppendEscape.
 */
#include "report_text.h"

#include <type_traits>

namespace tavrel {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes a backslash, the kind letter, then `digits` hex digits, high nibble first. For value 0x1B
// with 2 digits, shift runs 4 then 0, which gives "\x1b".
template <typename Char>
void AppendEscape(std::basic_string<Char>& out, char kind, unsigned value, int digits) {
  out.push_back(Char('\\'));
  out.push_back(Char(kind));
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(Char(kHex[(value >> shift) & 0xF]));
  }
}

template <typename Char>
bool AppendControl(std::basic_string<Char>& out, unsigned c) {
  // Only C0 (below 0x20) and DEL are handled here. Any other character returns false and is left
  // to the caller.
  if (c >= 0x20 && c != 0x7F) return false;
  out.push_back(Char('\\'));
  switch (c) {
    case '\r':
      out.push_back(Char('r'));
      break;
    case '\n':
      out.push_back(Char('n'));
      break;
    case '\t':
      out.push_back(Char('t'));
      break;
    default:
      // The backslash pushed above is taken back because AppendEscape writes its own.
      out.pop_back();
      AppendEscape(out, 'x', c, 2);
  }
  return true;
}

// The length of the valid UTF-8 sequence at `s`, or 0 when it is not one.
[[maybe_unused]] size_t Utf8Length(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned lead = b(0);
  size_t length = 0;
  unsigned min = 0;
  unsigned cp = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, cp = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the name is not valid.
  if (s.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  return length;
}

// A template, like Append below, so that it is built only where names are bytes.
template <typename Char>
void AppendBytes(std::basic_string<Char>& out, std::basic_string_view<Char> path) {
  for (size_t i = 0; i < path.size();) {
    const auto c = static_cast<unsigned char>(path[i]);
    // A backslash in a name is doubled first, so that it can never be read as the start of an
    // escape this code wrote.
    if (c == '\\') {
      out.append(2, Char('\\'));
      ++i;
    } else if (AppendControl(out, c)) {
      ++i;
    } else if (const size_t length = Utf8Length(path.substr(i)); length > 0) {
      out.append(path.substr(i, length));
      i += length;
    } else {
      AppendEscape(out, 'x', c, 2);
      ++i;
    }
  }
}

template <typename Char>
void AppendUnits(std::basic_string<Char>& out, std::basic_string_view<Char> path) {
  for (size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned>(path[i]);
    if (AppendControl(out, c)) continue;
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    const bool low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) {
      out.push_back(path[i]);
      out.push_back(path[++i]);
    } else if (high || low) {
      AppendEscape(out, 'u', c, 4);
    } else {
      out.push_back(path[i]);
    }
  }
}

// A template, so that only the branch of this platform's character type is built.
template <typename Char>
void Append(std::basic_string<Char>& out, std::basic_string_view<Char> path) {
  if constexpr (std::is_same_v<Char, char>) {
    AppendBytes(out, path);
  } else {
    AppendUnits(out, path);
  }
}

}  // namespace

void AppendWritten(NativeString& out, NativeView path) {
  Append(out, path);
}

}  // namespace tavrel
