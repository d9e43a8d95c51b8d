#ifndef VT_PLATFORM_WINSTR_H
#define VT_PLATFORM_WINSTR_H

#include <cstring>

// Length of text in bytes; 0 for a null pointer, as on Windows.
inline int lstrlenA(const char* text) {
  return text ? static_cast<int>(std::strlen(text)) : 0;
}

#endif
