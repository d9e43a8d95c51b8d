#include "fwlib/vtorbexc.h"

#include <cstdio>

#include "VtFwqs.hh"
#include "platform/oneline.h"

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

std::string VtOrbExceptionCause(const CORBA::Exception& e) {
  char number[32];
  const VtFwqs::VtQSRefused* refused = VtFwqs::VtQSRefused::_downcast(&e);
  if (refused != nullptr) {
    std::snprintf(number, sizeof number, "%ld",
                  static_cast<long>(refused->lCode));
    std::string text = "refused by the service (";
    text += number;
    text += ", ";
    // The reason is the service's text: it must not break the line that
    // carries it.
    const char* reason = refused->strReason.in();
    text += vtplat::OneLine(reason ? reason : "");
    text += ")";
    return text;
  }
  const CORBA::SystemException* sys = CORBA::SystemException::_downcast(&e);
  if (sys != nullptr) {
    std::snprintf(number, sizeof number, "%#x",
                  static_cast<unsigned>(sys->minor()));
    return std::string(e._name()) + " (minor " + number + ")";
  }
  return VtOrbExceptionId(e);
}

bool VtOrbIsStall(const CORBA::SystemException& e) {
  return VtOrbIsConnectionLoss(e) &&
         CORBA::OBJECT_NOT_EXIST::_downcast(&e) == nullptr;
}
