/*
 * Decides through one atomic state who may end the process. A commit moves it from running to
 * committing, then to committed or back to running, while ClaimCancel and ClaimEnd try to take it
 * by compare-and-swap. A signal noted during a commit waits in a second atomic until EndCommit
 * drops or raises it.
 */
#include "platform/runend.h"

#include <atomic>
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
      // The slot is filled while it is empty: with SIGINT noted first, a later SIGTERM leaves it.
      int none = 0;
      g_deferredSignal.compare_exchange_strong(none, sig);
    }
    return false;
  }
}

void BeginCommit() {
  int s = g_state.load();
  for (;;) {
    if (s == kStateCanceling) AwaitProcessEnd();
    if (g_state.compare_exchange_weak(s, kStateCommitting)) return;
  }
}

void EndCommit(bool committed) {
  if (committed) {
    g_state.store(kStateCommitted);
    g_deferredSignal.store(0);
    return;
  }
  // Running is stored before the slot is emptied, so a signal after the store can claim the cancel
  // itself. In the other order, one noted between the two steps would stay unraised.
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
          // A successful exchange leaves s as it was, so it still names the state the claim
          // replaced.
          return s == kStateCommitted ? EndClaim::kCommitted
                                      : EndClaim::kRunning;
        }
        continue;
      default: return EndClaim::kTaken;
    }
  }
}

void AwaitProcessEnd() {
  for (;;) pause();
}

}  // namespace vtplat
