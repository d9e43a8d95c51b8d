#include "fwlib/vtorbexc.h"

const char* VtOrbExceptionId(const CORBA::Exception& e) {
  // The repository id names the exception unambiguously across modules
  // (a user exception's bare name could clash); omniORB keeps it static.
  const char* id = e._rep_id();
  return id ? id : "";
}

bool VtOrbIsConnectionLoss(const CORBA::SystemException& e) {
  return CORBA::COMM_FAILURE::_downcast(&e) != nullptr ||
         CORBA::TRANSIENT::_downcast(&e) != nullptr ||
         CORBA::TIMEOUT::_downcast(&e) != nullptr ||
         CORBA::OBJECT_NOT_EXIST::_downcast(&e) != nullptr;
}
