#include "fwlib/vtqsorb.h"

#include <algorithm>
#include <chrono>
#include <thread>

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
  // A service that is restarting refuses connections for a moment
  // (TRANSIENT), and one that went away and came back leaves the ORB's idle
  // connections to it closed, one per call that was in flight (a query
  // window has many): a call over one of them fails with COMM_FAILURE
  // without reaching the service, and the ORB does not retry a call that
  // may have been sent. So the question is asked again while it fails
  // either way, until the service answers or one CallTimeout has passed
  // since the failed query that made the caller ask. A hung service ends
  // a try with the call bound's TIMEOUT, which is not tried again. All
  // tries share the one deadline, so the question never takes longer.
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::milliseconds(m_ulTimeout);
  VtOrbCallBound bound(m_ulTimeout);
  for (unsigned int attempt = 0;; ++attempt) {
    try {
      return !m_varRef->_non_existent();
    } catch (CORBA::COMM_FAILURE&) {
    } catch (CORBA::TRANSIENT&) {
    } catch (CORBA::Exception&) {
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return false;
    // A closed connection is replaced at once; a refused one is asked
    // again after a pause that grows to 50 ms, so that a service that is
    // starting is not flooded with connections.
    auto pause = std::chrono::milliseconds(
        attempt == 0 ? 0 : std::min(50u, 1u << std::min(attempt, 6u)));
    if (now + pause > until)
      pause = std::chrono::duration_cast<std::chrono::milliseconds>(until -
                                                                    now);
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
}
