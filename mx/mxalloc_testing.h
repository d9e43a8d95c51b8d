// Test helper: counts the allocations of the foundation classes and makes
// chosen ones fail. Header only; link vt_mx.
//
//   MxAllocProbe probe;            // counts, fails nothing
//   probe.FailFrom(1);             // the next allocation fails, and all after
//   probe.FailNth(2);              // only the second allocation from now fails
//
// The probe installs its hook on construction and restores the previous one
// on destruction. Not thread-safe: use it from the test's own thread.
#ifndef VT_MX_MXALLOC_TESTING_H
#define VT_MX_MXALLOC_TESTING_H

#include "mx/mxalloc.h"

#include <cstddef>

class MxAllocProbe {
 public:
  MxAllocProbe()
      : m_previousContext(MxGetAllocHookContext()),
        m_previous(MxSetAllocHook(&MxAllocProbe::Hook, this)) {}
  ~MxAllocProbe() { MxSetAllocHook(m_previous, m_previousContext); }
  MxAllocProbe(const MxAllocProbe&) = delete;
  MxAllocProbe& operator=(const MxAllocProbe&) = delete;

  // Allocations asked for since construction or the last Reset (including
  // the refused ones).
  int Count() const { return m_count; }
  // Bytes of the most recent request.
  size_t LastBytes() const { return m_lastBytes; }
  void Reset() {
    m_count = 0;
    m_failFrom = 0;
    m_failOnly = 0;
  }
  // The n-th request from now (1 = the next one) and all later ones fail.
  void FailFrom(int n) {
    m_count = 0;
    m_failFrom = n;
    m_failOnly = 0;
  }
  // Only the n-th request from now fails.
  void FailNth(int n) {
    m_count = 0;
    m_failOnly = n;
    m_failFrom = 0;
  }
  void FailNone() {
    m_failFrom = 0;
    m_failOnly = 0;
  }

 private:
  static bool Hook(size_t bytes, void* context) {
    auto* self = static_cast<MxAllocProbe*>(context);
    ++self->m_count;
    self->m_lastBytes = bytes;
    if (self->m_failOnly != 0) return self->m_count != self->m_failOnly;
    if (self->m_failFrom != 0) return self->m_count < self->m_failFrom;
    return true;
  }

  void* m_previousContext;
  MxAllocHook m_previous;
  int m_count = 0;
  size_t m_lastBytes = 0;
  int m_failFrom = 0;
  int m_failOnly = 0;
};

#endif  // VT_MX_MXALLOC_TESTING_H
