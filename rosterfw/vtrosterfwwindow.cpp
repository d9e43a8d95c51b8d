#include "rosterfw/vtrosterfwwindow.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <ctime>
#include <cstring>
#include <new>

#include <sched.h>
#include <sys/mman.h>

#include "fwlib/vtorbabandon.h"
#include "fwlib/vtorbbound.h"
#include "fwlib/vtorbexc.h"

namespace {

// A worker only makes ORB calls; a small stack keeps a wide window from
// taking hundreds of megabytes of address space. AddressSanitizer (GCC or
// clang) needs the usual size.
#if defined(__SANITIZE_ADDRESS__)
#define VT_WINDOW_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT_WINDOW_ASAN 1
#endif
#endif
#ifdef VT_WINDOW_ASAN
const size_t kWorkerStack = 0;
#else
const size_t kWorkerStack = size_t{1024} * 1024;
#endif

// Answer slots per worker: a worker that finished its call ahead of the
// main thread can start the next ones instead of waiting for the main
// thread to take the earlier answers. The answers are taken in list
// order, so one late answer (its worker waiting for a core on a busy
// machine, a slow node) holds back every one after it: the ring is the
// slack the other workers have meanwhile. With four per worker, at window
// 64 against a fast service a quarter of all calls waited for room and
// the main thread woke a worker for each; eight took 8 % off that run's
// time (bench/README.md).
const size_t kSlotsPerWorker = 8;

// Address space kept for the rest of the run while the workers start: a
// run of one node after the other needs about 250 bytes per node beyond
// its fixed part (bench/README.md, "Per node"); twice that, and room for
// the report's writing and the trace.
// Each worker's own needs beyond its stack (its connection, the ORB's
// buffers and per-thread state) come after it has started, so they are
// kept free as well: without them a window under a limit close to what its
// threads took could leave the rest of the run too little.
const size_t kReserveFixed = size_t{16} << 20;
const size_t kReservePerNode = 512;
const size_t kReservePerWorker = size_t{256} << 10;

// The longest sleep of either side before it looks again. The hand-off
// wakes every sleeper, so the bound ends a sleep only where nothing came
// for that long (a slow service, a main thread held up); should a wake-up
// be lost after all, the run loses this long and not its end.
const std::chrono::milliseconds kWakeBound(100);

// The longest the main thread sleeps for an answer beyond the next one
// (WaitForAnswer): long enough for the answers of one round of calls to
// a far server, short next to the time a slow call holds them back.
const std::chrono::microseconds kAheadBound(1000);

// How long Abandon waits for a worker to end before it shuts down the
// connections once more.
const long kNsPerSecond = 1000L * 1000L * 1000L;
const long kAbandonJoinNs = 20L * 1000L * 1000L;

// Marks the calling thread as one that the scheduler need not run the
// moment it wakes (SCHED_BATCH, at the same nice value): a worker whose
// answer came back waits for the core it gets rather than take the main
// thread's, which every answer passes through. Its share of the machine
// stays the same. Anyone may choose this policy; a thread that cannot
// simply runs as it was.
void YieldToTheMainThread() {
  sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
}

// An answer that ran out of memory on a worker: the window is the likely
// cause, so the main thread makes that call again on its own. A NO_MEMORY
// that the service sent is not this process's shortage but the node's
// failure.
bool IsOutOfMemory(const std::exception_ptr& failure, bool fromPeer) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const CORBA::NO_MEMORY&) {
    return !fromPeer;
  } catch (...) {
  }
  return false;
}

// What a failure calls for: the liveness call after a lost connection or a
// timeout, and a second attempt when the service answers it after one
// that a pausing service explains.
void Classify(const std::exception_ptr& failure, bool* loss, bool* stall) {
  *loss = false;
  *stall = false;
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const CORBA::SystemException& e) {
    *loss = VtOrbIsConnectionLoss(e);
    *stall = VtOrbIsStall(e);
  } catch (...) {
  }
}

}  // namespace

CVtRosterQueryWindow::CVtRosterQueryWindow(
    VTQS* service, CORBA::Environment* env, CStringList& list,
    const VtFwqs::VtPropertyList& request, unsigned int window) noexcept
    : m_pService(service), m_pEnv(env) {
  size_t count = static_cast<size_t>(list.GetCount());
  m_nWanted = window < count ? window : count;
  m_bDisabled = true;
  if (m_nWanted == 0) return;
  try {
    m_request = request;
    m_moids.reserve(count);
    for (ListPosition pos = list.GetHeadPosition(); pos != nullptr;) {
      m_moids.push_back(static_cast<const char*>(list.GetNext(pos)));
    }
    m_nRing = kSlotsPerWorker * m_nWanted;
    // Half the ring ahead of a sleeping worker is at least one slot.
    assert(m_nRing >= 2);
    m_ring.reset(new Slot[m_nRing]);
    m_threads.reserve(m_nWanted);
  } catch (...) {
    // No memory for the window's own tables: no window, the node queries
    // are made one after the other.
    m_moids = std::vector<const char*>();
    m_ring.reset();
    m_nRing = 0;
    return;
  }
  // The address space the rest of the run needs, kept free of the
  // workers' stacks and buffers while they start: under an address-space
  // limit the window takes only what is left beyond it, and a limit that
  // does not leave even that gives no window at all, as at window 1.
  size_t reserve = kReserveFixed + count * kReservePerNode +
                   m_nWanted * kReservePerWorker;
  void* hold = mmap(nullptr, reserve, PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (hold == MAP_FAILED) return;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    munmap(hold, reserve);
    return;
  }
  if (kWorkerStack != 0) pthread_attr_setstacksize(&attr, kWorkerStack);
  for (size_t i = 0; i < m_nWanted; ++i) {
    pthread_t thread;
    // No thread (no memory for its stack, a thread limit): the window is
    // narrower, the output the same.
    if (pthread_create(&thread, &attr, WorkerMain, this) != 0) break;
    m_threads.push_back(thread);  // room reserved above
  }
  pthread_attr_destroy(&attr);
  munmap(hold, reserve);
  m_bDisabled = m_threads.empty();
}

CVtRosterQueryWindow::~CVtRosterQueryWindow() { StopWorkers(); }

void CVtRosterQueryWindow::StopWorkers() {
  StopWorkersSoon();
  for (pthread_t thread : m_threads) pthread_join(thread, nullptr);
  m_threads.clear();
  for (size_t i = 0; i < m_nRing; ++i) Drop(m_ring[i]);
  Drop(m_held);
  m_bHeld = false;
}

void* CVtRosterQueryWindow::WorkerMain(void* self) {
  static_cast<CVtRosterQueryWindow*>(self)->Work();
  return nullptr;
}

bool CVtRosterQueryWindow::Ask(size_t n, Attempt* attempt) {
  CORBA::Long rc = 0;
  VtFwqs::VtObjectList* objects = nullptr;
  VtFwqs::VtErrorInfoList* errors = nullptr;
  // Whatever the call throws is the main thread's to see, in list order.
  try {
    rc = m_pService->GetMo_Moid("", m_moids[n], m_request, objects, errors,
                                m_pEnv);
  } catch (...) {
    attempt->failure = std::current_exception();
    attempt->fromPeer = VtOrbReplyCarriedSystemException();
  }
  attempt->rc = rc;
  attempt->objects = objects;
  attempt->errors = errors;
  bool loss = false;
  bool stall = false;
  Classify(attempt->failure, &loss, &stall);
  if (!loss) return stall;
  // The question the main thread would ask next; asked here, it runs
  // beside the other workers' calls instead of after them.
  try {
    attempt->alive = m_pService->IsAlive(m_pEnv) ? 1 : 0;
  } catch (...) {
    attempt->alive = -1;  // the main thread asks itself
  }
  return stall;
}

void CVtRosterQueryWindow::Work() {
  YieldToTheMainThread();
  // Known to the ORB for the thread's whole life, not once per call. Without
  // memory for that, each call tries again on its own (and fails there, in
  // the answer).
  std::unique_ptr<VtOrbThread> orbThread;
  try {
    orbThread.reset(new VtOrbThread);
  } catch (...) {
  }
  // A service given up on ends this thread's calls at once.
  VtOrbAbandonable abandonable(&m_abandon);
  for (;;) {
    if (m_stop.load(std::memory_order_acquire)) return;
    size_t n = m_next.fetch_add(1, std::memory_order_relaxed);
    if (n >= m_moids.size()) return;
    Slot& slot = m_ring[n % m_nRing];
    if (!WaitForRoom(n, slot)) return;
    assert(!slot.full.load(std::memory_order_relaxed) && "slot still taken");
    assert(slot.first.objects == nullptr && slot.first.errors == nullptr &&
           !slot.first.failure && !slot.retried);
    const bool stall = Ask(n, &slot.first);
    // The node's second attempt, made as the main thread would make it:
    // after a failure that a pausing service explains, once the service
    // answers again.
    if (stall && slot.first.alive == 1 && !m_stop.load()) {
      Ask(n, &slot.second);
      slot.retried = true;
    }
    slot.node = n;
    Handed(n);
  }
}

void CVtRosterQueryWindow::Handed(size_t n) {
  Slot& slot = m_ring[n % m_nRing];
  // Sequentially consistent, both this store and the load after it: this
  // side stores "full" and then loads "the main thread waits for n", the
  // main thread (WaitForAnswer) stores the latter and then loads the
  // former. Only one total order of the four makes sure that at least one
  // side sees the other's store; with release and acquire alone both may
  // read the old values, the main thread sleeps and nobody wakes it.
  slot.full.store(true, std::memory_order_seq_cst);
  if (m_mainWaitsFor.load(std::memory_order_seq_cst) != n) return;
  m_mainWokenFor.store(n, std::memory_order_relaxed);
  // Taking the lock orders the wake-up after the main thread's fall into
  // its wait (or before its look at the slot, which then finds it full).
  { std::lock_guard<std::mutex> lock(m_answerSleep); }
  m_answer.notify_one();
}

bool CVtRosterQueryWindow::WaitForRoom(size_t n, Slot& slot) {
  // The slot is free once the answer of node n - ring size was taken.
  if (n < m_taken.load(std::memory_order_acquire) + m_nRing) return true;
  // Once asleep, the worker waits until half the ring is free ahead of its
  // node, so that it makes several calls per sleep and the main thread
  // wakes it once for them, not once per node: until m_taken reaches
  // need (at least 1, as n is at least the ring size here).
  const size_t need = n + 1 - (m_nRing - m_nRing / 2);
  std::unique_lock<std::mutex> lock(slot.roomSleep);
  // A count, not a flag: the slot's earlier node may still pass through
  // here (late, on its own fast path's miss) while this one waits.
  // Sequentially consistent, both this store and the load of m_taken
  // after it: the main thread (Freed) stores m_taken and then loads this
  // count, the reverse; only a total order of the four rules out that
  // both read the old values and this worker sleeps with nobody to wake
  // it.
  slot.roomWaiters.fetch_add(1, std::memory_order_seq_cst);
  while (m_taken.load(std::memory_order_seq_cst) < need) {
    if (m_stop.load(std::memory_order_relaxed)) break;
    if (slot.room.wait_for(lock, kWakeBound) == std::cv_status::timeout &&
        m_taken.load(std::memory_order_seq_cst) >= need &&
        slot.roomWokenAt.load(std::memory_order_relaxed) < need) {
      m_lostWakeups.fetch_add(1, std::memory_order_relaxed);
    }
  }
  slot.roomWaiters.fetch_sub(1, std::memory_order_relaxed);
  return !m_stop.load(std::memory_order_relaxed);
}

void CVtRosterQueryWindow::WaitForAnswer(size_t n, Slot& slot) {
  // The main thread sleeps for an answer about half-way through the calls
  // in flight beyond n, which come back in about the order they went out:
  // one wake-up then covers the answers before it too, instead of one per
  // answer. No further than half the ring less one: a worker asleep for
  // room waits until m_taken passes its node less that, and the node
  // slept for must not wait for this thread. And no longer than
  // kAheadBound: a slow call ahead must not hold back the answers before
  // it (their records, the progress line).
  const size_t started = std::min(m_next.load(std::memory_order_relaxed),
                                  m_moids.size());
  size_t ahead = started > n + 1 ? (started - n - 1) / 2 : 0;
  ahead = std::min(ahead, m_nRing / 2 - 1);
  std::unique_lock<std::mutex> lock(m_answerSleep);
  assert(m_mainWaitsFor.load(std::memory_order_relaxed) == kNobody &&
         "only the main thread waits for answers");
  if (ahead != 0) {
    SleepUntilHanded(n + ahead, lock,
                     std::chrono::steady_clock::now() + kAheadBound);
    // Rarely, the later answer came first.
    if (slot.full.load(std::memory_order_acquire)) return;
  }
  SleepUntilHanded(n, lock, std::chrono::steady_clock::time_point::max());
}

void CVtRosterQueryWindow::SleepUntilHanded(
    size_t n, std::unique_lock<std::mutex>& lock,
    std::chrono::steady_clock::time_point giveUp) {
  Slot& slot = m_ring[n % m_nRing];
  // Sequentially consistent, both this store and the load of "full"
  // after it: the worker (Handed) stores "full" and then loads this, the
  // reverse; only a total order of the four rules out that both read the
  // old values and this thread sleeps with nobody to wake it.
  m_mainWaitsFor.store(n, std::memory_order_seq_cst);
  while (!slot.full.load(std::memory_order_seq_cst)) {
    std::chrono::steady_clock::duration bound = kWakeBound;
    if (giveUp != std::chrono::steady_clock::time_point::max()) {
      auto now = std::chrono::steady_clock::now();
      if (now >= giveUp) break;
      bound = std::min(bound, giveUp - now);
    }
    if (m_answer.wait_for(lock, bound) == std::cv_status::timeout &&
        slot.full.load(std::memory_order_seq_cst) &&
        m_mainWokenFor.load(std::memory_order_relaxed) != n) {
      m_lostWakeups.fetch_add(1, std::memory_order_relaxed);
    }
  }
  m_mainWaitsFor.store(kNobody, std::memory_order_relaxed);
}

void CVtRosterQueryWindow::Drop(Attempt& attempt) {
  om_delete(attempt.objects);
  om_delete(attempt.errors);
  attempt = Attempt();
}

void CVtRosterQueryWindow::Drop(Slot& slot) {
  Drop(slot.first);
  Drop(slot.second);
  slot.retried = false;
  slot.full.store(false);
}

bool CVtRosterQueryWindow::HandOver(Attempt& attempt, CORBA::Long* rc,
                                    VtFwqs::VtObjectList*& objects,
                                    VtFwqs::VtErrorInfoList*& errors) {
  m_nLastAlive = attempt.alive;
  std::exception_ptr failure = std::move(attempt.failure);
  const bool fromPeer = attempt.fromPeer;
  *rc = attempt.rc;
  objects = attempt.objects;
  errors = attempt.errors;
  attempt = Attempt();
  if (!failure) return true;
  if (IsOutOfMemory(failure, fromPeer)) {
    // What the workers hold goes back before the caller asks again.
    m_nLastAlive = -1;
    m_bDisabled = true;
    m_fallback = Fallback::kOutOfMemory;
    StopWorkers();
    return false;
  }
  std::rethrow_exception(failure);
}

bool CVtRosterQueryWindow::Take(const char* moid, CORBA::Long* rc,
                                VtFwqs::VtObjectList*& objects,
                                VtFwqs::VtErrorInfoList*& errors) {
  // The node before is done with: a second attempt it did not ask for goes.
  Drop(m_held);
  m_bHeld = false;
  m_nLastAlive = -1;
  if (m_bDisabled) return false;
  // Only this thread moves m_taken.
  size_t t = m_taken.load(std::memory_order_relaxed);
  if (t >= m_moids.size() || moid == nullptr ||
      std::strcmp(m_moids[t], moid) != 0) {
    // Answers already under way stay in the ring until the destructor;
    // no worker starts another call.
    m_bDisabled = true;
    m_fallback = Fallback::kOtherNode;
    StopWorkersSoon();
    return false;
  }
  Slot& slot = m_ring[t % m_nRing];
  if (!slot.full.load(std::memory_order_acquire)) WaitForAnswer(t, slot);
  assert(slot.full.load(std::memory_order_relaxed) && slot.node == t &&
         "the slot holds another node's answer");
  Attempt first = std::move(slot.first);
  slot.first = Attempt();
  if (slot.retried) {
    m_held = std::move(slot.second);
    slot.second = Attempt();
    slot.retried = false;
    m_bHeld = true;
    m_nHeldNode = t;
  }
  slot.full.store(false, std::memory_order_relaxed);
  Freed(t);
  return HandOver(first, rc, objects, errors);
}

bool CVtRosterQueryWindow::TakeSecond(const char* moid, CORBA::Long* rc,
                                      VtFwqs::VtObjectList*& objects,
                                      VtFwqs::VtErrorInfoList*& errors) {
  m_nLastAlive = -1;
  if (!m_bHeld || moid == nullptr ||
      std::strcmp(m_moids[m_nHeldNode], moid) != 0) {
    return false;
  }
  m_bHeld = false;
  return HandOver(m_held, rc, objects, errors);
}

void CVtRosterQueryWindow::Abandon() {
  m_bDisabled = true;
  m_abandon.store(true);
  StopWorkersSoon();
  // A call that was between the shutdown and its connection may still
  // wait on a new one: shut down again until every worker is out.
  std::vector<pthread_t> left = m_threads;
  while (!left.empty()) {
    VtOrbShutDownConnections();
    std::vector<pthread_t> still;
    for (pthread_t thread : left) {
      timespec until;
      clock_gettime(CLOCK_REALTIME, &until);
      until.tv_nsec += kAbandonJoinNs;
      if (until.tv_nsec >= kNsPerSecond) {
        until.tv_nsec -= kNsPerSecond;
        ++until.tv_sec;
      }
      if (pthread_timedjoin_np(thread, nullptr, &until) != 0)
        still.push_back(thread);
    }
    left.swap(still);
  }
  m_threads.clear();
  StopWorkers();  // nothing left to join: drops what the ring holds
}

void CVtRosterQueryWindow::Freed(size_t t) {
  // Sequentially consistent, both this store and the load after it: this
  // side stores m_taken and then loads "workers wait for room here", the
  // worker (WaitForRoom) the reverse. The worker of node t + ring size -
  // ring size / 2, the one whose wait ends with this answer, either sees
  // the new m_taken or is seen waiting and woken here.
  m_taken.store(t + 1, std::memory_order_seq_cst);
  Slot& waker = m_ring[(t + m_nRing - m_nRing / 2) % m_nRing];
  if (waker.roomWaiters.load(std::memory_order_seq_cst) == 0) return;
  waker.roomWokenAt.store(t + 1, std::memory_order_relaxed);
  { std::lock_guard<std::mutex> lock(waker.roomSleep); }
  waker.room.notify_all();
}

void CVtRosterQueryWindow::StopWorkersSoon() {
  m_stop.store(true);
  for (size_t i = 0; i < m_nRing; ++i) {
    Slot& slot = m_ring[i];
    { std::lock_guard<std::mutex> lock(slot.roomSleep); }
    slot.room.notify_all();
  }
}
