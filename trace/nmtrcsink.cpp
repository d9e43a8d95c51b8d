#include "trace/nmtrcsink.h"

#include <atomic>

#include "trace/nmtrcstate.h"
#include "trace/vtruncontext.h"

namespace {

// Constant-initialised: contexts of static objects may count before any
// constructor of this module has run.
std::atomic<int> g_sinkContexts{0};

}  // namespace

void NMtrcCountSinkContext(const NMtrcSink* sink, int delta) {
  if (sink == nullptr) return;
  g_sinkContexts.fetch_add(delta, std::memory_order_acq_rel);
  NMtrcRefreshLevelGate();
}

bool NMtrcAnySinkContext() {
  return g_sinkContexts.load(std::memory_order_acquire) > 0;
}

NMtrcSink::~NMtrcSink() = default;

NMtrcSink* NMtrcCurrentSink() {
  VtRunContext* run = vtplat::RunScope::Find<VtRunContext>(
      [](VtRunContext& c) { return c.traceSink() != nullptr; });
  return run ? run->traceSink() : nullptr;
}
