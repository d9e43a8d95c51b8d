#include "fwlib/vtorbbound.h"

#include <omniORB4/minorCode.h>
#include <omniORB4/omniInterceptors.h>
#include <omniORB4/omniORB.h>
// The reply's status is only on the ORB's own call object, which the
// reply interceptor is handed; these are the headers that declare it.
#include <omniORB4/internal/giopStrand.h>
#include <omniORB4/internal/giopStream.h>
#include <omniORB4/internal/GIOP_C.h>

#include "fwlib/vtorbabandon.h"

namespace {

// The deadline of the calling thread's bound; (0, 0) when none holds. The
// interceptor runs in the thread that makes the call, so a per-thread
// value is all it needs.
thread_local unsigned long t_ulSecs = 0;
thread_local unsigned long t_ulNanos = 0;
// Attempts of the current bound's calls: a peer that closes every
// connection would otherwise be asked again as fast as the loopback goes.
thread_local unsigned int t_nAttempts = 0;
// The last attempt of the thread's call got a reply carrying a system
// exception.
thread_local bool t_bPeerSystemException = false;

// The first retry goes at once (a server may close an idle connection just
// as a request is sent); later ones wait 5, 10, 20 ... up to 100 ms.
unsigned long PauseBefore(unsigned int attempt) {
  if (attempt < 3) return 0;
  unsigned int shift = attempt - 3 < 5 ? attempt - 3 : 5;
  unsigned long ms = 5ul << shift;
  return ms < 100 ? ms : 100;
}

bool Passed(unsigned long secs, unsigned long nanos) {
  unsigned long nowSecs = 0;
  unsigned long nowNanos = 0;
  omni_thread::get_time(&nowSecs, &nowNanos);
  return nowSecs > secs || (nowSecs == secs && nowNanos >= nanos);
}

CORBA::Boolean CheckDeadline(
    omni::omniInterceptors::clientSendRequest_T::info_T&) {
  t_bPeerSystemException = false;
  if (VtOrbThreadAbandoned()) {
    throw CORBA::TIMEOUT(omni::TIMEOUT_CallTimedOutOnClient,
                         CORBA::COMPLETED_NO);
  }
  if (t_ulSecs == 0 && t_ulNanos == 0) return 1;
  unsigned long pause = PauseBefore(++t_nAttempts);
  if (pause > 0 && !Passed(t_ulSecs, t_ulNanos)) {
    unsigned long secs = 0;
    unsigned long nanos = 0;
    omni_thread::get_time(&secs, &nanos, 0, pause * 1000000ul);
    if (secs > t_ulSecs || (secs == t_ulSecs && nanos > t_ulNanos)) {
      secs = t_ulSecs;
      nanos = t_ulNanos;
    }
    unsigned long nowSecs = 0;
    unsigned long nowNanos = 0;
    omni_thread::get_time(&nowSecs, &nowNanos);
    // Signed all through: the deadline may lie behind us.
    long long left =
        (static_cast<long long>(secs) - static_cast<long long>(nowSecs)) *
            1000000000ll +
        (static_cast<long long>(nanos) - static_cast<long long>(nowNanos));
    if (left > 0) {
      omni_thread::sleep(static_cast<unsigned long>(left / 1000000000ll),
                         static_cast<unsigned long>(left % 1000000000ll));
    }
  }
  if (Passed(t_ulSecs, t_ulNanos)) {
    throw CORBA::TIMEOUT(omni::TIMEOUT_CallTimedOutOnClient,
                         CORBA::COMPLETED_NO);
  }
  return 1;
}

CORBA::Boolean NoteReply(
    omni::omniInterceptors::clientReceiveReply_T::info_T& info) {
  t_bPeerSystemException = info.giop_c.replyStatus() == GIOP::SYSTEM_EXCEPTION;
  return 1;
}

}  // namespace

void VtOrbInstallCallBound() {
  omni::omniInterceptors* interceptors = omniORB::getInterceptors();
  // add() does not look for an earlier registration of the same function.
  interceptors->clientSendRequest.remove(CheckDeadline);
  interceptors->clientSendRequest.add(CheckDeadline);
  interceptors->clientReceiveReply.remove(NoteReply);
  interceptors->clientReceiveReply.add(NoteReply);
}

void VtOrbRemoveCallBound() {
  omniORB::getInterceptors()->clientSendRequest.remove(CheckDeadline);
  omniORB::getInterceptors()->clientReceiveReply.remove(NoteReply);
}

bool VtOrbReplyCarriedSystemException() { return t_bPeerSystemException; }

VtOrbCallBound::VtOrbCallBound(unsigned int ms)
    : m_ulPrevSecs(t_ulSecs),
      m_ulPrevNanos(t_ulNanos),
      m_nPrevAttempts(t_nAttempts) {
  t_nAttempts = 0;
  unsigned long secs = 0;
  unsigned long nanos = 0;
  omni_thread::get_time(&secs, &nanos, ms / 1000, (ms % 1000) * 1000000ul);
  bool earlier = m_ulPrevSecs != 0 || m_ulPrevNanos != 0;
  if (earlier && (m_ulPrevSecs < secs ||
                  (m_ulPrevSecs == secs && m_ulPrevNanos < nanos))) {
    secs = m_ulPrevSecs;
    nanos = m_ulPrevNanos;
  }
  t_ulSecs = secs;
  t_ulNanos = nanos;
  omniORB::setClientThreadCallDeadline(secs, nanos);
}

VtOrbCallBound::~VtOrbCallBound() {
  t_nAttempts = m_nPrevAttempts;
  t_ulSecs = m_ulPrevSecs;
  t_ulNanos = m_ulPrevNanos;
  omniORB::setClientThreadCallDeadline(m_ulPrevSecs, m_ulPrevNanos);
}
