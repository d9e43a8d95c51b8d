#include "fwlib/vtqsorb.h"

#include <chrono>

#include "fwlib/vtorbbound.h"

CVtQSOrb::CVtQSOrb(VtFwqs::VTQS_ptr ref, unsigned int timeoutMs)
    : m_varRef(ref), m_ulTimeout(timeoutMs) {}

CVtQSOrb::~CVtQSOrb() {}

namespace {

// Runs call(objects_var, errors_var) within timeoutMs. The holders free a
// half-received answer if the call throws; only a complete answer is handed
// over.
template <typename Call>
CORBA::Long BoundCall(unsigned int timeoutMs, VtFwqs::VtObjectList*& objects,
                      VtFwqs::VtErrorInfoList*& errors, Call call) {
  VtFwqs::VtObjectList_var varObjects;
  VtFwqs::VtErrorInfoList_var varErrors;
  CORBA::Long rc;
  {
    VtOrbCallBound bound(timeoutMs);
    rc = call(varObjects, varErrors);
  }
  objects = varObjects._retn();
  errors = varErrors._retn();
  return rc;
}

}  // namespace

CORBA::Long CVtQSOrb::GetMo_Moid(const char* scope, const char* moid,
                                 const VtFwqs::VtPropertyList& props,
                                 VtFwqs::VtObjectList*& objects,
                                 VtFwqs::VtErrorInfoList*& errors,
                                 CORBA::Environment* /*env*/) {
  return BoundCall(m_ulTimeout, objects, errors,
                   [&](VtFwqs::VtObjectList_var& varObjects,
                       VtFwqs::VtErrorInfoList_var& varErrors) {
                     return m_varRef->GetMo_Moid(
                         scope, moid, props, varObjects.out(), varErrors.out());
                   });
}

CORBA::Long CVtQSOrb::GetMo_Mo(const char* scope, CORBA::Long depth,
                               const VtFwqs::VtObject& tmpl,
                               const VtFwqs::VtPropertyList& props,
                               const char* op, VtFwqs::VtObjectList*& objects,
                               VtFwqs::VtErrorInfoList*& errors,
                               CORBA::Environment* /*env*/) {
  return BoundCall(m_ulTimeout, objects, errors,
                   [&](VtFwqs::VtObjectList_var& varObjects,
                       VtFwqs::VtErrorInfoList_var& varErrors) {
                     return m_varRef->GetMo_Mo(scope, depth, tmpl, props, op,
                                               varObjects.out(),
                                               varErrors.out());
                   });
}

bool CVtQSOrb::IsAlive(CORBA::Environment* /*env*/) {
  // A service that went away and came back leaves the ORB's idle
  // connections to it closed, one per call that was in flight (a query
  // window has many): a call over one of them fails with COMM_FAILURE
  // without reaching the service, and the ORB does not retry a call that
  // may have been sent. So the question is asked again while it fails that
  // way, until a new connection is made. A service that is gone refuses
  // that one at once, and a hung one ends a try with the call bound's
  // timeout, which is not tried again; the tries together stay within one
  // CallTimeout.
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(m_ulTimeout);
  for (;;) {
    try {
      VtOrbCallBound bound(m_ulTimeout);
      return !m_varRef->_non_existent();
    } catch (CORBA::COMM_FAILURE&) {
      if (std::chrono::steady_clock::now() >= until) return false;
    } catch (CORBA::Exception&) {
      return false;
    }
  }
}
