// The foundation heap's part of a run context (platform/runcontext.h): the
// heap observer (mxalloc.h) that MxAlloc and MxFree report to while the
// context is bound. Null leaves the observer of the context bound outside,
// and with none, no observer at all (as in every program).
#ifndef VT_MX_MXRUNCONTEXT_H
#define VT_MX_MXRUNCONTEXT_H

#include "mx/mxalloc.h"
#include "platform/runcontext.h"

class MxRunContext : public vtplat::RunContext {
 public:
  static constexpr int kDepth = vtplat::RunContext::kDepth + 1;

  // observer is not owned; it must outlive every binding of the context.
  explicit MxRunContext(MxHeapObserver* observer = nullptr)
      : MxRunContext(kDepth, observer, RunState::kOuter) {}

  MxHeapObserver* heapObserver() const { return observer_; }
  // Only while the context is not bound.
  void SetHeapObserver(MxHeapObserver* observer) { observer_ = observer; }

 protected:
  MxRunContext(int depth, MxHeapObserver* observer, RunState state)
      : vtplat::RunContext(depth, nullptr, state), observer_(observer) {}

 private:
  MxHeapObserver* observer_;
};

// The observer in force: the one of the innermost bound context that sets
// one, or null. Any thread; inline, since every allocation asks.
inline MxHeapObserver* MxCurrentHeapObserver() {
  MxRunContext* run = vtplat::RunScope::Find<MxRunContext>(
      [](MxRunContext& c) { return c.heapObserver() != nullptr; });
  return run ? run->heapObserver() : nullptr;
}

#endif
