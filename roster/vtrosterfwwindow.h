// CVtRosterQueryWindow: the node queries that CVtRosterFw keeps in flight
// ahead of the command's node loop when the domain's QueryWindow is above 1.
//
// A fixed set of worker threads, one per slot, each makes one GetMo_Moid
// call at a time for the identifier its slot was given and keeps the
// answer (or the exception) until the main thread takes it. The main
// thread hands out the identifiers in list order and takes the answers in
// the same order, so everything the command traces or writes is done by
// it, in list order, as if the answers had come one after another. The
// workers trace nothing and touch none of the foundation classes.
//
// Memory: at most `window` answers exist at a time (the one the caller is
// decoding included). Threads: all are joined by the destructor, which
// waits for the calls still in flight (each bounded by the session's call
// bound) and drops their answers untouched.
#ifndef VT_ROSTER_VTROSTERFWWINDOW_H
#define VT_ROSTER_VTROSTERFWWINDOW_H

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fwlib/vtnmorb.h"
#include "mx/mxplex.h"

class CVtRosterQueryWindow {
 public:
  // Starts up to min(window, number of identifiers) workers and hands the
  // first identifiers of list to them; each sends request (copied) for its
  // identifier to service with env. service, env and list are not owned and
  // must outlive the window; list must not change while it lives, and only
  // the calling thread reads it. A worker that cannot be started leaves
  // fewer slots; with none, Take always answers false. Never throws but
  // std::bad_alloc.
  CVtRosterQueryWindow(VTQS* service, CORBA::Environment* env,
                       CStringList& list, const VtFwqs::VtPropertyList& request,
                       unsigned int window);
  // Stops handing out identifiers, waits for the calls in flight, drops
  // their answers and joins every worker.
  ~CVtRosterQueryWindow();

  // The answer for the next identifier of the list, which must be moid:
  // true with *rc and the two out-lists (owned by the caller from here) as
  // GetMo_Moid gave them, or the call's exception rethrown. First the slot
  // of the answer taken before gets the next identifier of the list. False
  // when the window has no query for moid (the list is done, or moid is not
  // the identifier expected): the window then hands out nothing more and
  // the caller makes the call itself, as for every later identifier.
  bool Take(const char* moid, CORBA::Long* rc, VtFwqs::VtObjectList*& objects,
            VtFwqs::VtErrorInfoList*& errors);

  // Number of workers running (0 to window).
  size_t Workers() const { return m_slots.size(); }

  CVtRosterQueryWindow(const CVtRosterQueryWindow&) = delete;
  CVtRosterQueryWindow& operator=(const CVtRosterQueryWindow&) = delete;

 private:
  enum class State { kIdle, kPending, kDone };
  struct Slot {
    State state = State::kIdle;
    std::string moid;
    CORBA::Long rc = 0;
    VtFwqs::VtObjectList* objects = nullptr;
    VtFwqs::VtErrorInfoList* errors = nullptr;
    std::exception_ptr failure;
    std::condition_variable wake;  // the worker's
    pthread_t thread{};
    CVtRosterQueryWindow* owner = nullptr;
  };

  static void* WorkerMain(void* slot);
  void Work(Slot& slot);
  // Gives slot the next identifier of the list, if there is one.
  void Refill(Slot& slot);
  void Disable();
  // Stops and joins every worker and drops what their slots hold.
  void StopWorkers();
  static void Drop(Slot& slot);

  VTQS* m_pService;
  CORBA::Environment* m_pEnv;
  CStringList& m_list;
  ListPosition m_next;  // next identifier to hand out; null when all are
  const VtFwqs::VtPropertyList m_request;
  std::vector<std::unique_ptr<Slot>> m_slots;
  size_t m_nTake = 0;         // slot of the next answer to take
  Slot* m_pRefill = nullptr;  // slot whose answer was taken last
  bool m_bDisabled = false;
  bool m_bStop = false;
  std::mutex m_mutex;
  std::condition_variable m_done;  // the main thread's
};

#endif  // VT_ROSTER_VTROSTERFWWINDOW_H
