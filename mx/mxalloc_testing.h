// Test helpers over the foundation heap's observer (mxalloc.h). Header
// only; link vt_mx. Each binds a run context with itself as the observer
// (mxruncontext.h) while it lives and passes every call on to the observer
// that was in force before, so they nest (a counter over a whole test, a
// probe for one run in it).
//
//   MxAllocProbe probe;            // counts, fails nothing
//   probe.FailFrom(1);             // the next allocation fails, and all after
//   probe.FailNth(2);              // only the second allocation from now fails
//
//   MxBlockCounter blocks;         // blocks.Live(): handed out, not given back
//
// Install and remove them on the test's own thread; the allocations they
// see may come from any thread.
#ifndef VT_MX_MXALLOC_TESTING_H
#define VT_MX_MXALLOC_TESTING_H

#include "mx/mxalloc.h"
#include "mx/mxruncontext.h"

#include <atomic>
#include <cstddef>

class MxAllocProbe : public MxHeapObserver {
 public:
  MxAllocProbe() = default;
  ~MxAllocProbe() override = default;
  MxAllocProbe(const MxAllocProbe&) = delete;
  MxAllocProbe& operator=(const MxAllocProbe&) = delete;

  // Allocations asked for since construction or the last Reset (including
  // the refused ones).
  int Count() const { return m_count.load(); }
  // Bytes of the most recent request.
  size_t LastBytes() const { return m_lastBytes.load(); }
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

  bool OnAlloc(size_t bytes) override {
    int n = ++m_count;
    m_lastBytes = bytes;
    int only = m_failOnly.load();
    int from = m_failFrom.load();
    if (only != 0 ? n == only : from != 0 && n >= from) return false;
    return m_previous == nullptr || m_previous->OnAlloc(bytes);
  }
  void OnAllocated(void* block, size_t bytes) override {
    if (m_previous != nullptr) m_previous->OnAllocated(block, bytes);
  }
  void OnFree(void* block) override {
    if (m_previous != nullptr) m_previous->OnFree(block);
  }

 private:
  MxHeapObserver* m_previous = MxCurrentHeapObserver();
  std::atomic<int> m_count{0};
  std::atomic<size_t> m_lastBytes{0};
  std::atomic<int> m_failFrom{0};
  std::atomic<int> m_failOnly{0};
  // Last, so that the observer is whole before it is bound.
  MxRunContext m_run{this};
  vtplat::RunScope m_scope{m_run};
};

// Counts the blocks handed out and not yet given back while it is
// installed (a block taken before and freed meanwhile counts -1).
class MxBlockCounter : public MxHeapObserver {
 public:
  MxBlockCounter() = default;
  ~MxBlockCounter() override = default;
  MxBlockCounter(const MxBlockCounter&) = delete;
  MxBlockCounter& operator=(const MxBlockCounter&) = delete;

  long Live() const { return m_live.load(); }

  bool OnAlloc(size_t bytes) override {
    return m_previous == nullptr || m_previous->OnAlloc(bytes);
  }
  void OnAllocated(void* block, size_t bytes) override {
    ++m_live;
    if (m_previous != nullptr) m_previous->OnAllocated(block, bytes);
  }
  void OnFree(void* block) override {
    --m_live;
    if (m_previous != nullptr) m_previous->OnFree(block);
  }

 private:
  MxHeapObserver* m_previous = MxCurrentHeapObserver();
  std::atomic<long> m_live{0};
  // Last, so that the observer is whole before it is bound.
  MxRunContext m_run{this};
  vtplat::RunScope m_scope{m_run};
};

#endif  // VT_MX_MXALLOC_TESTING_H
