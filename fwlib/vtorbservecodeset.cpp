#include "fwlib/vtorbservecodeset.h"

#include <omniORB4/omniInterceptors.h>
// omniORB's own headers of the request and its connection, in the order
// they need one another.
#include <omniORB4/internal/giopStrand.h>
#include <omniORB4/internal/giopStream.h>
#include <omniORB4/internal/GIOP_S.h>
#include <omniORB4/internal/interceptors.h>

using omni::GIOP_S;
using omni::giopStrand;
using omni::omniCodeSet;
using omni::omniInterceptorP;
using omni::omniInterceptors;

namespace {

// Set for the thread while it answers a request; a thread answers one
// request at a time and the next one sets it again.
thread_local omniCodeSet::TCS_C* t_callCharCodeSet = nullptr;

bool HasCodeSetContext(GIOP_S& giop) {
  IOP::ServiceContextList& contexts = giop.service_contexts();
  for (CORBA::ULong i = 0; i < contexts.length(); ++i) {
    if (contexts[i].context_id == IOP::CodeSets) return true;
  }
  return false;
}

// Runs before omniORB's own code set step, which keeps a selection made
// for the connection, so that it falls back to UTF-8 rather than to
// ISO-8859-1. The selection then holds for the connection's later
// requests, as a negotiated one would.
CORBA::Boolean SelectUtf8WhereNothingNegotiated(
    omniInterceptors::serverReceiveRequest_T::info_T& info) {
  GIOP_S& giop = info.giop_s;
  const GIOP::Version version = giop.version();
  if (version.major != 1 || version.minor < 1) return true;
  giopStrand& strand = giop.strand();
  if (strand.tcs_selected || HasCodeSetContext(giop)) return true;
  omniCodeSet::TCS_C* utf8 = omniCodeSet::getTCS_C(omniCodeSet::ID_UTF_8,
                                                   version);
  if (utf8 == nullptr) return true;
  strand.tcs_c = utf8;
  strand.tcs_w = nullptr;
  strand.version = version;
  strand.tcs_selected = 1;
  return true;
}

// Runs after omniORB's code set step: the call's code set is settled.
CORBA::Boolean RememberCallCodeSet(
    omniInterceptors::serverReceiveRequest_T::info_T& info) {
  t_callCharCodeSet = info.giop_s.TCS_C();
  return true;
}

bool Listed(const omniInterceptorP::elmT* list, void* func) {
  for (; list != nullptr; list = list->next) {
    if (list->func == func) return true;
  }
  return false;
}

}  // namespace

void VtOrbServeCodeSets() {
  // omniORB calls its interceptors in list order and offers only to append;
  // the fallback must come before its code set step, so it goes in front.
  void* select = reinterpret_cast<void*>(&SelectUtf8WhereNothingNegotiated);
  if (!Listed(omniInterceptorP::serverReceiveRequest, select)) {
    // The list owns its elements and deletes them with the ORB.
    auto* first = new omniInterceptorP::elmT();
    first->func = select;
    first->next = omniInterceptorP::serverReceiveRequest;
    omniInterceptorP::serverReceiveRequest = first;
  }
  omniORB::getInterceptors()->serverReceiveRequest.add(&RememberCallCodeSet);
}

omniCodeSet::TCS_C* VtOrbCallCharCodeSet() { return t_callCharCodeSet; }

bool VtOrbCodeSetMayRefuseText(const omniCodeSet::TCS_C* tcs) {
  if (tcs == nullptr || tcs->id() == omniCodeSet::ID_UTF_8) return false;
  const GIOP::Version v = tcs->giopVersion();
  return !(v.major == 1 && v.minor == 0);
}
