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
  context_->OnBindingChanged();
}

RunScope::~RunScope() {
  Unlink();
  context_->OnBindingChanged();
}

void RunScope::Unlink() {
  const RunScope* outer = outer_.load(std::memory_order_relaxed);
  const RunScope* inner = g_innermost.load(std::memory_order_relaxed);
  if (inner == this) {
    g_innermost.store(outer, std::memory_order_release);
    return;
  }
  // Ended before a scope bound inside it (a probe made during a run and
  // kept past its end): it leaves the chain, the inner one stays bound.
  while (inner != nullptr) {
    const RunScope* next = inner->outer_.load(std::memory_order_relaxed);
    if (next == this) {
      inner->outer_.store(outer, std::memory_order_release);
      return;
    }
    inner = next;
  }
}

const RunScope* RunScope::Innermost() {
  return g_innermost.load(std::memory_order_acquire);
}

}  // namespace vtplat
