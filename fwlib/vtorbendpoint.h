// Where a stringified reference points, for trace records.
#ifndef VT_FWLIB_VTORBENDPOINT_H
#define VT_FWLIB_VTORBENDPOINT_H

#include <string>

// The host and port of the first address of a corbaloc: or corbaname:
// reference ("corbaloc::1.2@127.0.0.1:20190/VtQS" gives
// "127.0.0.1:20190"; without a port the standard 2809), or of the first
// IIOP profile of an IOR: reference. "" when the text is null or names no
// IIOP address that can be read (rir:, a damaged IOR).
std::string VtOrbEndpointOf(const char* reference);

#endif  // VT_FWLIB_VTORBENDPOINT_H
