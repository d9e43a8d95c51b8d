// The char code set of each call a server answers: UTF-8 where the client
// negotiated nothing, and a reply text the client's code set cannot carry
// failing that call alone.
#ifndef VT_FWLIB_VTORBSERVECODESET_H
#define VT_FWLIB_VTORBSERVECODESET_H

#include <omniORB4/CORBA.h>
#include <omniORB4/codeSets.h>

// Makes the ORB's server side, from now on:
// - take UTF-8 as the char transmission code set of a connection whose
//   first GIOP 1.1 or 1.2 request carries no code set context (omniORB
//   takes ISO-8859-1 there, which cannot carry most of the system's text,
//   and fails the whole reply, and the connection, on the first character
//   it lacks). A negotiated code set, and GIOP 1.0, are left as they are.
// - remember, for the thread that runs a call, the char code set its reply
//   goes out in (VtOrbCallCharCodeSet).
// Call after ORB_init and before the POA manager is activated, while only
// one thread runs; again after each ORB_init of the process (the ORB's
// destroy forgets it). A second call for the same ORB does nothing.
void VtOrbServeCodeSets();

// The char transmission code set of the request the calling thread is
// answering, or null on a thread that answers none (or before
// VtOrbServeCodeSets). Owned by omniORB.
omni::omniCodeSet::TCS_C* VtOrbCallCharCodeSet();

// Throws CORBA::DATA_CONVERSION (COMPLETED_YES, omniORB's minor code)
// when a string of values cannot be sent in the char code set of the
// thread's call, so that the call fails with an exception reply instead
// of a reply cut off in the middle, which ends the connection for every
// call on it. Costs nothing where every text can go out as it is (UTF-8,
// GIOP 1.0, no call). values are types with a CDR operator>>=.
template <typename... T>
void VtOrbCheckReplyText(const T&... values);

// Whether a text may fail to go out in tcs (not UTF-8, not GIOP 1.0).
bool VtOrbCodeSetMayRefuseText(const omni::omniCodeSet::TCS_C* tcs);

template <typename... T>
void VtOrbCheckReplyText(const T&... values) {
  omni::omniCodeSet::TCS_C* tcs = VtOrbCallCharCodeSet();
  if (!VtOrbCodeSetMayRefuseText(tcs)) return;
  cdrMemoryStream trial;
  trial.TCS_C(tcs);
  try {
    ((values >>= trial), ...);
  } catch (const CORBA::DATA_CONVERSION& e) {
    throw CORBA::DATA_CONVERSION(e.minor(), CORBA::COMPLETED_YES);
  }
}

#endif  // VT_FWLIB_VTORBSERVECODESET_H
