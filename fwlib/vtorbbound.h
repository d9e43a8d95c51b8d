// The bound on every framework call: an absolute deadline for the calls a
// thread makes while a VtOrbCallBound lives.
//
// omniORB retries a call on its own when a peer answers with a GIOP
// CloseConnection or forwards it elsewhere, as often as the peer does
// that, and a relative timeout (or a connect timeout) starts afresh with
// every new connection. An absolute per-thread deadline holds across all
// attempts. The client-side request interceptor installed by
// VtOrbInstallCallBound runs before every attempt, retries included: it
// ends a call whose deadline has passed, or whose thread's calls were
// abandoned (fwlib/vtorbabandon.h), with CORBA::TIMEOUT before it is
// sent again, and from the third attempt of a bound's calls on it waits a
// little first (5 ms, doubling up to 100 ms), so that such a peer is not
// flooded with thousands of connections a second.
#ifndef VT_FWLIB_VTORBBOUND_H
#define VT_FWLIB_VTORBBOUND_H

#include <omniORB4/CORBA.h>

// Registers the request interceptor with omniORB. Call after ORB_init;
// registering twice has no further effect. VtOrbRemoveCallBound takes it
// away again (before the ORB is destroyed).
void VtOrbInstallCallBound();
void VtOrbRemoveCallBound();

class VtOrbCallBound {
 public:
  // Every ORB call of the calling thread from here until the destructor
  // ends by now + ms: a call still under way then raises CORBA::TIMEOUT
  // (minor TIMEOUT_CallTimedOutOnClient). A thread that omniORB does not
  // know gets a stand-in for the scope. Nested bounds keep the earlier
  // deadline.
  explicit VtOrbCallBound(unsigned int ms);
  // Puts back the deadline (or none) that held before.
  ~VtOrbCallBound();

  VtOrbCallBound(const VtOrbCallBound&) = delete;
  VtOrbCallBound& operator=(const VtOrbCallBound&) = delete;

 private:
  omni_thread::ensure_self m_self;
  unsigned long m_ulPrevSecs;
  unsigned long m_ulPrevNanos;
  unsigned int m_nPrevAttempts;
};

// Whether the last call the calling thread made over the ORB ended with a
// reply that carried a CORBA system exception: the exception was raised by
// the peer and came over the wire, rather than by this process's ORB (out
// of memory, a lost connection, a timeout). False before the thread's
// first call. Needs VtOrbInstallCallBound.
bool VtOrbReplyCarriedSystemException();

// Makes the calling thread known to the ORB while it lives, so that the
// call bounds of a thread that makes many calls need no stand-in each.
class VtOrbThread {
 public:
  VtOrbThread() = default;
  VtOrbThread(const VtOrbThread&) = delete;
  VtOrbThread& operator=(const VtOrbThread&) = delete;

 private:
  omni_thread::ensure_self m_self;
};

#endif  // VT_FWLIB_VTORBBOUND_H
