/*
 * Walks the tagged profiles of the object's IOR, skips those that are not IIOP and takes the port
 * from the first that is.
 */
#include "fwlib/vtorbport.h"

#include <omniORB4/IIOP.h>
#include <omniORB4/omniIOR.h>

unsigned short VtOrbListeningPort(CORBA::Object_ptr object) {
  omniIOR_var ior = object->_PR_getobj()->_getIOR();
  const IOP::TaggedProfileList& profiles = ior->iopProfiles();
  for (CORBA::ULong i = 0; i < profiles.length(); ++i) {
    if (profiles[i].tag != IOP::TAG_INTERNET_IOP) continue;
    IIOP::ProfileBody body;
    IIOP::unmarshalProfile(profiles[i], body);
    return body.address.port;
  }
  return 0;
}
