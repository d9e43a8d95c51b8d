#include "platform/runcontext.h"

#include <atomic>

namespace vtplat {

namespace {

// Constant-initialised: the heap and the trace look parts up from static
// initialisers of other files, before any constructor of this one runs.
std::atomic<const RunScope*> g_innermost{nullptr};

}  // namespace

RunContext::~RunContext() = default;

RunScope::RunScope(RunContext& context)
    : context_(&context), outer_(g_innermost.load(std::memory_order_relaxed)) {
  g_innermost.store(this, std::memory_order_release);
}

RunScope::~RunScope() { g_innermost.store(outer_, std::memory_order_release); }

const RunScope* RunScope::Innermost() {
  return g_innermost.load(std::memory_order_acquire);
}

}  // namespace vtplat
