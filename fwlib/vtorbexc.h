// What the framework client reports about a caught CORBA exception.
#ifndef VT_FWLIB_VTORBEXC_H
#define VT_FWLIB_VTORBEXC_H

#include <omniORB4/CORBA.h>

// The exception's identity as traced ("eid"): its repository id, e.g.
// "IDL:omg.org/CORBA/TRANSIENT:1.0" or "IDL:VtFwqs/VtQSRefused:1.0".
// Never null; the text lives as long as the exception's type.
const char* VtOrbExceptionId(const CORBA::Exception& e);

// True when the system exception says the framework can no longer be
// reached or did not answer in time: COMM_FAILURE, TRANSIENT, TIMEOUT or
// OBJECT_NOT_EXIST. Every later call of the session would fail the same
// way.
bool VtOrbIsConnectionLoss(const CORBA::SystemException& e);

#endif  // VT_FWLIB_VTORBEXC_H
