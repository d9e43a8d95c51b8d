// Layout of the 96-byte handle area of the trace service library. The area
// is copied by its users as a plain block, so it holds only values, never a
// pointer into itself. All-zero bytes (a fresh or cleared area) mean "not
// open": the magic word is what marks an open handle, so descriptor 0 is
// never taken for a socket.
#ifndef VT_TRACESVC_TRCHANDLE_H
#define VT_TRACESVC_TRCHANDLE_H

#include "tracesvc/vttrcsvc.h"

#include <cstdint>
#include <cstring>

namespace vttrc {

constexpr uint32_t kHandleMagic = 0x56745472u;  // "VtTr"
constexpr size_t kHandleNameSize = 84;          // name and its NUL

struct TrcHandle {
  uint32_t magic;      // kHandleMagic while open, else anything else
  int32_t channel;     // the transport's channel
  uint32_t threshold;  // records above this level are accepted, not sent
  char name[kHandleNameSize];  // service name, cut to fit, NUL-terminated
};
static_assert(sizeof(TrcHandle) == VTTRC_HANDLE_SIZE, "handle area size");

// The caller's area need not be aligned, so it is always copied.
inline TrcHandle LoadHandle(const void* area) {
  TrcHandle h;
  std::memcpy(&h, area, sizeof h);
  return h;
}

inline void StoreHandle(void* area, const TrcHandle& h) {
  std::memcpy(area, &h, sizeof h);
}

}  // namespace vttrc

#endif
