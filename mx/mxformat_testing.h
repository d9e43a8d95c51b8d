// Test helper: what the C library's vsnprintf makes of a format and its
// arguments, the reference CString::Format is held against. Header only.
#ifndef VT_MX_MXFORMAT_TESTING_H
#define VT_MX_MXFORMAT_TESTING_H

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

// The text up to its first NUL (as a string keeps it); "" when the C
// library refuses the format.
inline std::string ReferenceFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n >= 0) {
    std::vector<char> buffer(static_cast<size_t>(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    out.assign(buffer.data());
  }
  va_end(again);
  return out;
}

#endif  // VT_MX_MXFORMAT_TESTING_H
