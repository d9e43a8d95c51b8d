#include "roster/vtrosterfwwindow.h"

#include <new>

#include "fwlib/vtorbbound.h"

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

}  // namespace

CVtRosterQueryWindow::CVtRosterQueryWindow(
    VTQS* service, CORBA::Environment* env, CStringList& list,
    const VtFwqs::VtPropertyList& request, unsigned int window)
    : m_pService(service),
      m_pEnv(env),
      m_list(list),
      m_next(list.GetHeadPosition()),
      m_request(request) {
  size_t count = static_cast<size_t>(list.GetCount());
  size_t wanted = window < count ? window : count;
  m_slots.reserve(wanted);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (kWorkerStack != 0) pthread_attr_setstacksize(&attr, kWorkerStack);
  try {
    for (size_t i = 0; i < wanted; ++i) {
      std::unique_ptr<Slot> slot(new Slot);
      slot->owner = this;
      // No thread (no memory for its stack, a thread limit): the window is
      // narrower, the output the same.
      if (pthread_create(&slot->thread, &attr, WorkerMain, slot.get()) != 0)
        break;
      m_slots.push_back(std::move(slot));
    }
  } catch (...) {
    // Out of memory half way: the workers already running must not
    // outlive the window that was never made.
    pthread_attr_destroy(&attr);
    StopWorkers();
    throw;
  }
  pthread_attr_destroy(&attr);
  if (m_slots.empty()) {
    m_bDisabled = true;
    return;
  }
  try {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::unique_ptr<Slot>& slot : m_slots) Refill(*slot);
  } catch (...) {
    StopWorkers();
    throw;
  }
}

CVtRosterQueryWindow::~CVtRosterQueryWindow() { StopWorkers(); }

void CVtRosterQueryWindow::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
    for (std::unique_ptr<Slot>& slot : m_slots) slot->wake.notify_one();
  }
  for (std::unique_ptr<Slot>& slot : m_slots) {
    pthread_join(slot->thread, nullptr);
    Drop(*slot);
  }
}

void* CVtRosterQueryWindow::WorkerMain(void* slot) {
  Slot* s = static_cast<Slot*>(slot);
  s->owner->Work(*s);
  return nullptr;
}

void CVtRosterQueryWindow::Work(Slot& slot) {
  // Known to the ORB for the thread's whole life, not once per call. Without
  // memory for that, each call tries again on its own (and fails there, in
  // the answer).
  std::unique_ptr<VtOrbThread> orbThread;
  try {
    orbThread.reset(new VtOrbThread);
  } catch (...) {
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    slot.wake.wait(lock,
                   [&] { return m_bStop || slot.state == State::kPending; });
    if (m_bStop) return;
    lock.unlock();
    CORBA::Long rc = 0;
    VtFwqs::VtObjectList* objects = nullptr;
    VtFwqs::VtErrorInfoList* errors = nullptr;
    std::exception_ptr failure;
    // The main thread leaves slot.moid alone until the answer is taken.
    // Whatever the call throws is the main thread's to see, in list order.
    try {
      rc = m_pService->GetMo_Moid("", slot.moid.c_str(), m_request, objects,
                                  errors, m_pEnv);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    slot.rc = rc;
    slot.objects = objects;
    slot.errors = errors;
    slot.failure = failure;
    slot.state = State::kDone;
    m_done.notify_all();
  }
}

void CVtRosterQueryWindow::Refill(Slot& slot) {
  if (m_bDisabled || m_next == nullptr) return;
  slot.moid = static_cast<const char*>(m_list.GetNext(m_next));
  slot.state = State::kPending;
  slot.wake.notify_one();
}

void CVtRosterQueryWindow::Disable() {
  // Answers already in flight stay in their slots until the destructor.
  m_bDisabled = true;
}

void CVtRosterQueryWindow::Drop(Slot& slot) {
  om_delete(slot.objects);
  om_delete(slot.errors);
  slot.objects = nullptr;
  slot.errors = nullptr;
  slot.failure = nullptr;
  slot.state = State::kIdle;
}

bool CVtRosterQueryWindow::Take(const char* moid, CORBA::Long* rc,
                                VtFwqs::VtObjectList*& objects,
                                VtFwqs::VtErrorInfoList*& errors) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_bDisabled) return false;
  if (m_pRefill != nullptr) {
    Refill(*m_pRefill);
    m_pRefill = nullptr;
  }
  Slot& slot = *m_slots[m_nTake];
  if (slot.state == State::kIdle || moid == nullptr || slot.moid != moid) {
    Disable();
    return false;
  }
  m_done.wait(lock, [&] { return slot.state == State::kDone; });
  *rc = slot.rc;
  objects = slot.objects;
  errors = slot.errors;
  std::exception_ptr failure = slot.failure;
  slot.objects = nullptr;
  slot.errors = nullptr;
  slot.failure = nullptr;
  slot.state = State::kIdle;
  m_pRefill = &slot;
  m_nTake = (m_nTake + 1) % m_slots.size();
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
  return true;
}
