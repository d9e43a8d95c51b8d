// Interlocked counters; each returns the new value.
#ifndef VT_PLATFORM_INTERLOCKED_H
#define VT_PLATFORM_INTERLOCKED_H

#include "platform/wintypes.h"

inline LONG InterlockedIncrement(volatile LONG* p) {
  return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(volatile LONG* p) {
  return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}

#endif
