#include "platform/winpath.h"

#include "platform/mbstring.h"

namespace vtplat {

std::string MapPath(const char* path) {
  if (path == nullptr) return std::string();
  std::string out(path);
  // A trail byte of a double-byte character may be 0x5C (Shift_JIS): only
  // a backslash that starts a character of the locale's code set is one.
  const unsigned char* begin = reinterpret_cast<const unsigned char*>(path);
  for (const unsigned char* p = begin; *p != '\0'; p = _mbsinc(p)) {
    if (*p == '\\') out[static_cast<size_t>(p - begin)] = '/';
  }
  return out;
}

}  // namespace vtplat
