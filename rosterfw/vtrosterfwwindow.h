// CVtRosterQueryWindow: the node queries that CVtRosterFw keeps in flight
// ahead of the command's node loop when the domain's QueryWindow is above 1.
//
// A fixed set of worker threads take the next node of the list from one
// shared counter, make its GetMo_Moid call and put the answer (or the
// exception) into a ring of answer slots, in the node's place. The main
// thread takes the answers from the ring in list order, so everything the
// command traces or writes is done by it, in list order, as if the answers
// had come one after another. The workers trace nothing and touch none of
// the foundation classes.
//
// Neither side takes a lock or makes a system call while the other keeps
// up: a worker waits only when the ring is full up to its node, the main
// thread only when the next answer is not there yet, and each wakes the
// other only when the other is known to wait. The main thread sleeps at
// once rather than look for the answer in a loop: it is the one thread
// every answer passes through, and the cores it would spin on are the
// workers' and the service's. It sleeps for an answer a few nodes
// ahead, so that one wake-up covers several answers. One node costs no
// context switch of its own while both sides have work.
//
// Every sleep is bounded (kWakeBound, 100 ms): a wake-up lost to a fault
// of the hand-off costs that long and is counted (LostWakeups), so that a
// test sees it although the run goes on.
//
// Workers run at a lower priority than the main thread (SCHED_BATCH): a
// worker that answers wakes the main thread but must not take its core
// from it.
//
// A worker whose call failed with a lost connection or a timeout asks the
// service at once whether it still answers, as the caller would, and when
// it does after a failure that a pausing service explains, makes the
// node's second attempt right away: the caller takes the verdict and the
// second answer in the node's turn (Liveness, TakeSecond), so hung nodes
// cost the window's width of them at a time, not one after the other.
//
// Memory: at most 8 x window answers are held in the ring, besides the one
// the caller is decoding. Threads: all are joined by the destructor, which
// waits for the calls still in flight (each bounded by the session's call
// bound) and drops their answers untouched, or by Abandon, which ends
// those calls at once.
#ifndef VT_ROSTER_VTROSTERFWWINDOW_H
#define VT_ROSTER_VTROSTERFWWINDOW_H

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "fwlib/vtnmorb.h"
#include "mx/mxplex.h"

class CVtRosterQueryWindow {
 public:
  // Starts up to min(window, number of identifiers) workers, which begin
  // with the first identifiers of list; each sends request (copied) for
  // its identifier to service with env. service, env and list are not
  // owned and must outlive the window; list must not change while it
  // lives. A worker that cannot be started (no thread, no memory for the
  // window's own tables) leaves fewer of them; with none, Take always
  // answers false. Never throws.
  CVtRosterQueryWindow(VTQS* service, CORBA::Environment* env,
                       CStringList& list, const VtFwqs::VtPropertyList& request,
                       unsigned int window) noexcept;
  // Stops handing out identifiers, waits for the calls in flight, drops
  // their answers and joins every worker.
  ~CVtRosterQueryWindow();

  // Why the window stopped handing answers to the caller.
  enum class Fallback {
    kNone,         // it has not
    kOutOfMemory,  // a worker's call ran out of memory in this process
    kOtherNode,    // the caller asked for another identifier than the next
  };

  // The answer for the next identifier of the list, which must be moid:
  // true with *rc and the two out-lists (owned by the caller from here) as
  // GetMo_Moid gave them, or the call's exception rethrown. False when the
  // window has no query for moid (the list is done, or moid is not the
  // identifier expected), and when the worker's call ran out of memory:
  // the window then stops its workers, drops what it holds and hands out
  // nothing more, and the caller makes the call itself, as for every later
  // identifier.
  // Only an out-of-memory of this process counts as that: a CORBA
  // NO_MEMORY that came in the service's reply is the node's failure and
  // is rethrown like any other.
  bool Take(const char* moid, CORBA::Long* rc, VtFwqs::VtObjectList*& objects,
            VtFwqs::VtErrorInfoList*& errors);
  // The second attempt that the worker made for the node last taken, moid,
  // as Take hands over an answer: true with its result, or its exception
  // rethrown. False when no second attempt was made (the caller makes it),
  // and, as for Take, when it ran out of memory here.
  bool TakeSecond(const char* moid, CORBA::Long* rc,
                  VtFwqs::VtObjectList*& objects,
                  VtFwqs::VtErrorInfoList*& errors);
  // Whether the service answered the liveness call that the worker made
  // after the attempt last handed over (by Take or TakeSecond) failed with
  // a lost connection or a timeout: 1 it did, 0 it did not, -1 no such
  // call was made (the caller asks itself).
  int Liveness() const { return m_nLastAlive; }
  // Fallback::kNone until Take or TakeSecond first answered false because the
  // window stopped; then why.
  Fallback FallenBack() const { return m_fallback; }

  // For a service that is lost: stops handing out identifiers, ends the
  // calls still in flight at once (abandons them, fwlib/vtorbabandon.h,
  // shutting down the process's connections) rather than wait for their
  // deadlines, and joins every worker. Take answers false afterwards.
  void Abandon();

  // Number of workers started (0 to window).
  size_t Workers() const { return m_threads.size(); }
  // Number of workers wanted: min(window, number of identifiers).
  size_t Wanted() const { return m_nWanted; }
  // Sleeps (of either side) that ended at their bound with what they
  // waited for already there and nobody on the way to wake them: wake-ups
  // the hand-off lost. 0 unless it is broken.
  size_t LostWakeups() const {
    return m_lostWakeups.load(std::memory_order_relaxed);
  }

  CVtRosterQueryWindow(const CVtRosterQueryWindow&) = delete;
  CVtRosterQueryWindow& operator=(const CVtRosterQueryWindow&) = delete;

 private:
  static constexpr size_t kCacheLine = 64;
  // The answer of node n lives in slot n % ring size from the end of its
  // call until the main thread takes it. `full` hands it over: set by the
  // worker after the answer is in place, cleared by the main thread after
  // it took the answer out.
  // One call of a node's query and what followed it.
  struct Attempt {
    CORBA::Long rc = 0;
    VtFwqs::VtObjectList* objects = nullptr;
    VtFwqs::VtErrorInfoList* errors = nullptr;
    std::exception_ptr failure;
    bool fromPeer = false;  // failure is a system exception of the reply
    int alive = -1;         // the liveness verdict after it, as Liveness
  };
  // A cache line or more each: neighbouring slots belong to different
  // workers.
  struct alignas(kCacheLine) Slot {
    std::atomic<bool> full{false};
    // Workers in the slow path of waiting for this slot to be free.
    std::atomic<int> roomWaiters{0};
    // The value of m_taken at which the main thread last began to wake
    // this slot's waiters: a waiter that finds its room at its bound tells
    // a late wake-up from a lost one by it.
    std::atomic<size_t> roomWokenAt{0};
    // Held only to fall asleep for room and to wake those asleep: one per
    // slot, so that the main thread, waking one slot's worker, never waits
    // for the others to fall asleep.
    std::mutex roomSleep;
    std::condition_variable room;
    size_t node = 0;  // whose answer it holds, while full
    Attempt first;
    Attempt second;
    bool retried = false;  // second holds a second attempt
  };
  // No node: the main thread waits for none.
  static const size_t kNobody = static_cast<size_t>(-1);

  static void* WorkerMain(void* self);
  void Work();
  // Node n's query into *attempt, and the liveness call after a lost
  // connection or a timeout. True when the query failed in a way that a
  // pausing service explains (VtOrbIsStall).
  bool Ask(size_t n, Attempt* attempt);
  // Hands attempt over as Take does; false when it ran out of memory
  // here (the window then stops).
  bool HandOver(Attempt& attempt, CORBA::Long* rc,
                VtFwqs::VtObjectList*& objects,
                VtFwqs::VtErrorInfoList*& errors);
  // True once node n's slot is free, false when the window stops first.
  bool WaitForRoom(size_t n, Slot& slot);
  // Waits until slot holds node n's answer.
  void WaitForAnswer(size_t n, Slot& slot);
  // Sleeps, with lock held on entry, until node n's answer was handed
  // over or giveUp has passed (time_point::max(): never); n must be below
  // m_taken + half the ring.
  void SleepUntilHanded(size_t n, std::unique_lock<std::mutex>& lock,
                        std::chrono::steady_clock::time_point giveUp);
  // After node n's answer was put into slot: wakes the main thread if it
  // waits for it.
  void Handed(size_t n);
  // After the main thread took node t's answer out: wakes the workers
  // whose wait for room ends with it.
  void Freed(size_t t);
  // Tells every worker to end after its call in flight, if any.
  void StopWorkersSoon();
  // Stops and joins every worker and drops what the ring holds.
  void StopWorkers();
  static void Drop(Slot& slot);
  static void Drop(Attempt& attempt);

  VTQS* m_pService;
  CORBA::Environment* m_pEnv;
  VtFwqs::VtPropertyList m_request;
  // The identifiers' texts in list order: the list's own, read-only.
  std::vector<const char*> m_moids;
  std::unique_ptr<Slot[]> m_ring;
  size_t m_nRing = 0;
  size_t m_nWanted = 0;
  std::vector<pthread_t> m_threads;
  // Each of the three on a cache line of its own: every worker moves the
  // first, the main thread the other two, and each line then changes hands
  // only when the other side reads it.
  alignas(kCacheLine) std::atomic<size_t> m_next{0};  // a worker's next node
  // Nodes whose answers the main thread took.
  alignas(kCacheLine) std::atomic<size_t> m_taken{0};
  alignas(kCacheLine) std::atomic<size_t> m_mainWaitsFor{kNobody};
  alignas(kCacheLine) std::atomic<bool> m_stop{false};
  // Set by Abandon: the workers' calls end at once.
  std::atomic<bool> m_abandon{false};
  // The node whose waiting main thread a worker began to wake.
  std::atomic<size_t> m_mainWokenFor{kNobody};
  std::atomic<size_t> m_lostWakeups{0};
  bool m_bDisabled = false;
  // The main thread's: the second attempt of the node last taken, while
  // the caller may still ask for it; the verdict Liveness gives; why the
  // window stopped.
  Attempt m_held;
  bool m_bHeld = false;
  size_t m_nHeldNode = 0;
  int m_nLastAlive = -1;
  Fallback m_fallback = Fallback::kNone;
  // Held only to fall asleep and to wake the main thread.
  std::mutex m_answerSleep;
  std::condition_variable m_answer;
};

#endif  // VT_ROSTER_VTROSTERFWWINDOW_H
