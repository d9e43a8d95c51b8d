#include "platform/runcontext.h"

#include <atomic>

namespace vtplat {

RunContext::~RunContext() = default;

RunScope::RunScope(RunContext& context)
    : context_(&context), outer_(innermost_.load(std::memory_order_relaxed)) {
  innermost_.store(this, std::memory_order_release);
  context_->OnBindingChanged();
}

RunScope::~RunScope() {
  Unlink();
  context_->OnBindingChanged();
}

void RunScope::Unlink() {
  const RunScope* outer = outer_.load(std::memory_order_relaxed);
  const RunScope* inner = innermost_.load(std::memory_order_relaxed);
  if (inner == this) {
    innermost_.store(outer, std::memory_order_release);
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

}  // namespace vtplat
