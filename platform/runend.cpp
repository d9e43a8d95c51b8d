#include "platform/runend.h"

#include "platform/runcontext.h"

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

// The process's own: constant-initialised, so valid before any
// constructor has run and while a signal arrives at any point.
RunEndAtoms g_processEnd;

static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may only look at lock-free atomics");
static_assert(kStateRunning == 0, "a fresh RunEndAtoms is a run under way");

// The run's end in force: that of the innermost bound context with one of
// its own. Lock-free, for the signal handler too.
RunEndAtoms& Atoms() {
  RunContext* run = RunScope::Find<RunContext>(
      [](RunContext& c) { return c.runEnd() != nullptr; });
  return run ? *run->runEnd() : g_processEnd;
}

}  // namespace

bool ClaimCancel(int sig) {
  RunEndAtoms& atoms = Atoms();
  int s = atoms.state.load();
  for (;;) {
    if (s == kStateRunning) {
      if (atoms.state.compare_exchange_weak(s, kStateCanceling)) return true;
      continue;  // s reloaded
    }
    if (s == kStateCommitting) {
      int none = 0;
      atoms.deferredSignal.compare_exchange_strong(none, sig);
    }
    return false;
  }
}

void BeginCommit() {
  RunEndAtoms& atoms = Atoms();
  int s = atoms.state.load();
  for (;;) {
    assert(s != kStateCommitting && "a commit nested in another one");
    // The claimant of the end prints the line of a run whose report is
    // not replaced ("Canceled", the system error): renaming it now would
    // contradict that line.
    if (s == kStateCanceling || s == kStateEnding) AwaitProcessEnd();
    if (atoms.state.compare_exchange_weak(s, kStateCommitting)) return;
  }
}

void EndCommit(bool committed) {
  RunEndAtoms& atoms = Atoms();
  assert(atoms.state.load() == kStateCommitting &&
         "EndCommit without BeginCommit");
  if (committed) {
    atoms.state.store(kStateCommitted);
    atoms.deferredSignal.store(0);
    return;
  }
  atoms.state.store(kStateRunning);
  int sig = atoms.deferredSignal.exchange(0);
  if (sig != 0) ::raise(sig);
}

EndClaim ClaimEnd() {
  RunEndAtoms& atoms = Atoms();
  int s = atoms.state.load();
  for (;;) {
    switch (s) {
      case kStateCommitting:
        // Another thread is renaming the report: the outcome is known in a
        // moment.
        sched_yield();
        s = atoms.state.load();
        continue;
      case kStateRunning:
      case kStateCommitted:
        if (atoms.state.compare_exchange_weak(s, kStateEnding)) {
          return s == kStateCommitted ? EndClaim::kCommitted
                                      : EndClaim::kRunning;
        }
        continue;
      default: return EndClaim::kTaken;
    }
  }
}

RunEndState CurrentRunEnd() {
  RunEndAtoms& atoms = Atoms();
  switch (atoms.state.load()) {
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
