// Case-insensitive comparison as the registry and the ini files make it:
// only the ASCII letters A-Z and a-z are folded, whatever the locale, so
// multibyte text is compared byte for byte.
#ifndef VT_PLATFORM_ASCIICASE_H
#define VT_PLATFORM_ASCIICASE_H

#include <cstddef>
#include <string_view>

namespace vtplat {

// c with A-Z mapped to a-z; every other byte unchanged.
inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a and b have the same length and the same bytes but for the
// case of ASCII letters.
inline bool AsciiIEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Whether a begins with b, ignoring the case of ASCII letters.
inline bool AsciiIStartsWith(std::string_view a, std::string_view b) {
  return a.size() >= b.size() && AsciiIEquals(a.substr(0, b.size()), b);
}

}  // namespace vtplat

#endif
