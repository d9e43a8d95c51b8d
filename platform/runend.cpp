#include "platform/runend.h"

#include <atomic>
#include <cassert>
#include <csignal>

#include <sched.h>
#include <unistd.h>

namespace vtplat {

namespace {

enum State : int {
  kStateRunning = 0,
  kStateCommitting = 1,
  kStateCommitted = 2,
  kStateEnding = 3,
  kStateCanceling = 4,
};

// Static zero-initialised storage: valid before any constructor has run
// and while a signal arrives at any point.
std::atomic<int> g_state{kStateRunning};
std::atomic<int> g_deferredSignal{0};

static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may only look at lock-free atomics");

}  // namespace

void ResetRunEnd() {
  g_deferredSignal.store(0);
  g_state.store(kStateRunning);
}

bool ClaimCancel(int sig) {
  int s = g_state.load();
  for (;;) {
    if (s == kStateRunning) {
      if (g_state.compare_exchange_weak(s, kStateCanceling)) return true;
      continue;  // s reloaded
    }
    if (s == kStateCommitting) {
      int none = 0;
      g_deferredSignal.compare_exchange_strong(none, sig);
    }
    return false;
  }
}

void BeginCommit() {
  int s = g_state.load();
  for (;;) {
    assert(s != kStateCommitting && "a commit nested in another one");
    // The claimant of the end prints the line of a run whose report is
    // not replaced ("Canceled", the system error): renaming it now would
    // contradict that line.
    if (s == kStateCanceling || s == kStateEnding) AwaitProcessEnd();
    if (g_state.compare_exchange_weak(s, kStateCommitting)) return;
  }
}

void EndCommit(bool committed) {
  assert(g_state.load() == kStateCommitting && "EndCommit without BeginCommit");
  if (committed) {
    g_state.store(kStateCommitted);
    g_deferredSignal.store(0);
    return;
  }
  g_state.store(kStateRunning);
  int sig = g_deferredSignal.exchange(0);
  if (sig != 0) ::raise(sig);
}

EndClaim ClaimEnd() {
  int s = g_state.load();
  for (;;) {
    switch (s) {
      case kStateCommitting:
        // Another thread is renaming the report: the outcome is known in a
        // moment.
        sched_yield();
        s = g_state.load();
        continue;
      case kStateRunning:
      case kStateCommitted:
        if (g_state.compare_exchange_weak(s, kStateEnding)) {
          return s == kStateCommitted ? EndClaim::kCommitted
                                      : EndClaim::kRunning;
        }
        continue;
      default: return EndClaim::kTaken;
    }
  }
}

RunEndState CurrentRunEnd() {
  switch (g_state.load()) {
    case kStateCommitting: return RunEndState::kCommitting;
    case kStateCommitted: return RunEndState::kCommitted;
    case kStateEnding: return RunEndState::kEnding;
    case kStateCanceling: return RunEndState::kCanceling;
    default: return RunEndState::kRunning;
  }
}

void AwaitProcessEnd() {
  for (;;) pause();
}

}  // namespace vtplat
