// Text from outside (a path, a node's identifier, a service's reason) made
// fit for one line of standard error or of a cause record.
#ifndef VT_PLATFORM_ONELINE_H
#define VT_PLATFORM_ONELINE_H

#include <string>

namespace vtplat {

// text with every control byte (below 0x20, and 0x7f) written as \xNN in
// lower-case hex, so that a line end or an escape sequence in it neither
// breaks the line nor reaches a terminal; other bytes as they are. May
// throw std::bad_alloc.
std::string OneLine(const std::string& text);

}  // namespace vtplat

#endif  // VT_PLATFORM_ONELINE_H
