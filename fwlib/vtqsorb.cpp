#include "fwlib/vtqsorb.h"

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
  try {
    VtOrbCallBound bound(m_ulTimeout);
    return !m_varRef->_non_existent();
  } catch (CORBA::Exception&) {
    return false;
  }
}
