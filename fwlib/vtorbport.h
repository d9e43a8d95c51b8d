// The port an ORB really listens on for one of its objects.
#ifndef VT_FWLIB_VTORBPORT_H
#define VT_FWLIB_VTORBPORT_H

#include <omniORB4/CORBA.h>

// Read from the object's own IIOP profile, so it also tells the port the
// system picked when the ORB was asked for port 0. 0 when the reference
// carries no IIOP profile. object must be a local, active reference.
unsigned short VtOrbListeningPort(CORBA::Object_ptr object);

#endif
