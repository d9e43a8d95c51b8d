// CVtQSOrb: the query service over the ORB, forwarding to the omniORB stub.
#ifndef VT_FWLIB_VTQSORB_H
#define VT_FWLIB_VTQSORB_H

#include "fwlib/vtnmorb.h"

class CVtQSOrb : public VTQS {
 public:
  // Takes ownership of ref (released by the destructor, which must run
  // before the ORB is destroyed).
  explicit CVtQSOrb(VtFwqs::VTQS_ptr ref);
  ~CVtQSOrb() override;

  // Out-lists as VTQS says; the ORB's CORBA exceptions pass through.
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

 private:
  VtFwqs::VTQS_var m_varRef;
};

#endif  // VT_FWLIB_VTQSORB_H
