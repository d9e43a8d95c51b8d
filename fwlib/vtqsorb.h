// CVtQSOrb: the query service over the ORB, forwarding to the omniORB stub.
#ifndef VT_FWLIB_VTQSORB_H
#define VT_FWLIB_VTQSORB_H

#include "fwlib/vtnmorb.h"

class CVtQSOrb : public VTQS {
 public:
  // Takes ownership of ref (released by the destructor, which must run
  // before the ORB is destroyed). Every call ends within timeoutMs
  // (fwlib/vtorbbound.h); the call bound's interceptor must be installed.
  CVtQSOrb(VtFwqs::VTQS_ptr ref, unsigned int timeoutMs);
  ~CVtQSOrb() override;

  // Out-lists as VTQS says; the ORB's CORBA exceptions pass through. May
  // be called from several threads at once.
  CORBA::Long GetMo_Moid(const char* scope, const char* moid,
                         const VtFwqs::VtPropertyList& props,
                         VtFwqs::VtObjectList*& objects,
                         VtFwqs::VtErrorInfoList*& errors,
                         CORBA::Environment* env) override;
  CORBA::Long GetMo_Mo(const char* scope, CORBA::Long depth,
                       const VtFwqs::VtObject& tmpl,
                       const VtFwqs::VtPropertyList& props, const char* op,
                       VtFwqs::VtObjectList*& objects,
                       VtFwqs::VtErrorInfoList*& errors,
                       CORBA::Environment* env) override;
  bool IsAlive(CORBA::Environment* env) override;

 private:
  VtFwqs::VTQS_var m_varRef;
  unsigned int m_ulTimeout;
};

#endif  // VT_FWLIB_VTQSORB_H
