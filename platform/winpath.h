// Path notation of the suite: every backslash is a directory separator.
#ifndef VT_PLATFORM_WINPATH_H
#define VT_PLATFORM_WINPATH_H

#include <string>

namespace vtplat {

// Returns path with each '\' that starts a character of the current code
// set (mbstring.h) replaced by '/'; nothing else is rewritten, so a
// double-byte character whose trail byte is 0x5C stays whole.
// A null path maps to "". Every file call of the platform layer applies it.
std::string MapPath(const char* path);

}  // namespace vtplat

#endif
