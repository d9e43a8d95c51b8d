#include "trace/nmtrcsink.h"

#include <atomic>

namespace {

// Constant-initialised: trace calls made by static objects before main see
// no sink rather than an unbuilt one.
std::atomic<NMtrcSink*> g_sink{nullptr};

}  // namespace

NMtrcSink::~NMtrcSink() = default;

NMtrcSink* NMtrcCurrentSink() { return g_sink.load(std::memory_order_acquire); }

NMtrcSink* NMtrcSetSink(NMtrcSink* sink) {
  return g_sink.exchange(sink, std::memory_order_acq_rel);
}
