// Who ends the run, and how: decided once, between the main thread, the
// threads that may end the process on their own (an uncaught out of
// memory) and the cancel signal handler, so that exactly one console line
// is printed whatever arrives when. The one moment that decides between
// "cancelled" and "completed" is the commit of the report (the rename of
// the new file over the old one, or the end of an in-place write): a
// cancel before it leaves the old report; from it on, the run has
// completed and a cancel signal is ignored.
//
// The state is the run context's (runcontext.h): that of the innermost
// bound context with a run of its own, fresh when the context was made,
// else the process's, in static storage; every call is lock-free atomic
// work, so the handler may look at it at any moment.
#ifndef VT_PLATFORM_RUNEND_H
#define VT_PLATFORM_RUNEND_H

namespace vtplat {

// For the cancel handler (async-signal-safe). True: the caller now owns
// the end and must cancel (print its line, _exit). False: the run has
// committed its report or is being ended by someone else; the caller must
// return and let that end stand. A cancel that arrives while the commit is
// under way is remembered: should the commit fail, sig is raised again
// once it has (and then cancels).
bool ClaimCancel(int sig);

// Marks the commit of the report as under way, right before the step that
// makes it visible. Once the end is claimed (a cancel, or ClaimEnd on
// another thread) the report must stay as it is, since the claimant prints
// the run's line and ends the process: then this waits for that end and
// never returns. Must not follow the calling thread's own ClaimEnd (it
// would wait for ever), nor nest in another commit.
void BeginCommit();

// The commit step has ended (only after BeginCommit): committed true makes
// the run completed for good; false goes back to running, and a cancel
// that arrived meanwhile is raised now (on the calling thread, whose
// handler then ends the process).
void EndCommit(bool committed);

enum class EndClaim {
  kRunning,    // the caller ends the run with its own result
  kCommitted,  // the caller ends the run; the report is committed
  kTaken,      // someone else ends it: print nothing, wait for the end
};

// For the thread that is about to print the console line (the main
// thread's normal end, an uncaught out of memory on any thread). While
// another thread commits, waits for the outcome of its commit. After a
// claim that is not kTaken, cancel signals are ignored and a commit waits
// for the end of the process. Async-signal-safe.
EndClaim ClaimEnd();

// Where the run's end stands: for assertions and tests. Async-signal-safe.
enum class RunEndState {
  kRunning,     // nothing decided: a cancel is honoured
  kCommitting,  // the report is being committed: a cancel is deferred
  kCommitted,   // the report is committed: the run has completed
  kEnding,      // ClaimEnd was granted: its caller ends the process
  kCanceling,   // ClaimCancel was granted: the handler ends the process
};
RunEndState CurrentRunEnd();

// Never returns: for the loser of a claim, while the winner ends the
// process. Async-signal-safe.
[[noreturn]] void AwaitProcessEnd();

}  // namespace vtplat

#endif
