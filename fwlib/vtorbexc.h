// What the framework client reports about a caught CORBA exception.
#ifndef VT_FWLIB_VTORBEXC_H
#define VT_FWLIB_VTORBEXC_H

#include <omniORB4/CORBA.h>

#include <string>

// The exception's identity as traced ("eid"): its repository id, e.g.
// "IDL:omg.org/CORBA/TRANSIENT:1.0" or "IDL:VtFwqs/VtQSRefused:1.0".
// Never null; the text lives as long as the exception's type.
const char* VtOrbExceptionId(const CORBA::Exception& e);

// True when the system exception says the framework can no longer be
// reached or did not answer in time: COMM_FAILURE, TRANSIENT, TIMEOUT or
// OBJECT_NOT_EXIST. Every later call of the session would fail the same
// way.
bool VtOrbIsConnectionLoss(const CORBA::SystemException& e);

// The exception as the operator reads it in a node's or a session's cause,
// in one line: "refused by the service (CODE, REASON)" for the service's
// refusal (control bytes of the reason shown as \xNN), "NAME (minor 0xM)"
// for a system exception ("TIMEOUT (minor 0)", the short CORBA name), and
// the repository id for any other exception. May throw std::bad_alloc.
std::string VtOrbExceptionCause(const CORBA::Exception& e);

// True for the connection losses that the whole service pausing explains
// (no connection, a connection lost, no answer in time): all of them but
// a service that says the object does not exist.
bool VtOrbIsStall(const CORBA::SystemException& e);

#endif  // VT_FWLIB_VTORBEXC_H
