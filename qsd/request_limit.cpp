#include "qsd/request_limit.h"

#include <omniORB4/CORBA.h>
#include <omniORB4/omniInterceptors.h>
#include <omniORB4/internal/giopStrand.h>
#include <omniORB4/internal/giopStream.h>
#include <omniORB4/internal/GIOP_S.h>

namespace {

// Runs after the request header is read and before the arguments are:
// what remains of the body is known exactly for a request that came whole,
// and is "up to the ORB's message limit" while fragments are to follow,
// which is refused too. giopMaxMsgSize cannot bound requests alone: it is
// also the limit on answers, which must reach 256 MiB.
CORBA::Boolean RefuseLarge(
    omni::omniInterceptors::serverReceiveRequest_T::info_T& info) {
  cdrStream& body = info.giop_s;
  if (body.checkInputOverrun(1, kQsMaxRequestBytes + 1))
    throw CORBA::MARSHAL(omni::MARSHAL_MessageSizeExceedLimitOnServer,
                         CORBA::COMPLETED_NO);
  return true;
}

}  // namespace

void QsBoundRequests() {
  omniORB::getInterceptors()->serverReceiveRequest.add(RefuseLarge);
}
