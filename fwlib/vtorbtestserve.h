// Serving one query-service servant the way the test services do.
#ifndef VT_FWLIB_VTORBTESTSERVE_H
#define VT_FWLIB_VTORBTESTSERVE_H

#include <omniORB4/CORBA.h>

// Activates servant as "VtQS" in orb's INS POA, prints
// "READY <port> <IOR>" on stdout once it is reachable and serves until
// the process is stopped. Takes over the caller's reference to servant.
// Returns 0 when the ORB stops; throws what the ORB throws.
int VtOrbServeTestQs(CORBA::ORB_ptr orb, PortableServer::ServantBase* servant);

#endif
