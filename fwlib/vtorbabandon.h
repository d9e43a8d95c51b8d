// Abandoning the calls under way to a service that is gone: a thread whose
// calls may be abandoned names a flag; once the flag is set, every further
// attempt of its calls (omniORB's own retries included) ends at once with
// CORBA::TIMEOUT, and VtOrbShutDownConnections ends the attempts already
// waiting on a connection. A call that would otherwise wait out its
// deadline against a hung service then ends within milliseconds, and the
// thread that made it can be joined.
#ifndef VT_FWLIB_VTORBABANDON_H
#define VT_FWLIB_VTORBABANDON_H

#include <atomic>

class VtOrbAbandonable {
 public:
  // While this lives, the calling thread's calls are abandoned once
  // *flag is true. flag is not owned and must outlive the object; scopes
  // do not nest (the destructor puts back none).
  explicit VtOrbAbandonable(const std::atomic<bool>* flag);
  ~VtOrbAbandonable();

  VtOrbAbandonable(const VtOrbAbandonable&) = delete;
  VtOrbAbandonable& operator=(const VtOrbAbandonable&) = delete;
};

// True when the calling thread's calls have been abandoned (its flag is
// set); false outside a VtOrbAbandonable.
bool VtOrbThreadAbandoned();

// Shuts down (shutdown(2), both ways; the descriptor stays the ORB's to
// close) every connected TCP socket of the process but standard input,
// output and error, so that every call
// waiting on one fails at once with COMM_FAILURE. Only for a process whose
// TCP connections are all its ORB's client connections to the service
// being given up (vtroster's are). Returns how many were shut down.
int VtOrbShutDownConnections();

#endif  // VT_FWLIB_VTORBABANDON_H
