// The native char code set of the system's ORBs.
#ifndef VT_FWLIB_VTORBCODESET_H
#define VT_FWLIB_VTORBCODESET_H

// The name under which VtOrbRegisterCodeSet makes the code set known to
// omniORB, for its nativeCharCodeSet setting. It is UTF-8 (its code set
// id is UTF-8's, so peers negotiate with it as with UTF-8) with one
// difference from omniORB's own: over GIOP 1.0, which negotiates no code
// set and for which omniORB assumes ISO-8859-1, chars and strings travel
// as the bytes they are, unconverted, in both directions. A peer's bytes
// then reach the application as it sent them, and UTF-8 text reaches a
// GIOP 1.0 peer whole instead of failing with DATA_CONVERSION.
extern const char kVtOrbNativeCharCodeSet[];

// Registers the code set with omniORB, once per process; later calls do
// nothing. Call before ORB_init, while only one thread runs. Should the
// ORB lack its own UTF-8 code set, nothing is registered and ORB_init
// fails on the name with CORBA::INITIALIZE.
void VtOrbRegisterCodeSet();

#endif  // VT_FWLIB_VTORBCODESET_H
