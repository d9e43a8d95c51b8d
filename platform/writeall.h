// write(2) of a whole buffer, for the paths that may not use stdio: the
// signal and terminate handlers, and the progress line on a terminal.
#ifndef VT_PLATFORM_WRITEALL_H
#define VT_PLATFORM_WRITEALL_H

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace vtplat {

// Writes all n bytes of p to fd, going on after EINTR and short writes.
// Returns true when every byte was written, false when write(2) failed or
// wrote nothing (errno then tells why). Only write(2) is called, so it is
// async-signal-safe.
inline bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t written = ::write(fd, p, n);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    p += written;
    n -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace vtplat

#endif  // VT_PLATFORM_WRITEALL_H
