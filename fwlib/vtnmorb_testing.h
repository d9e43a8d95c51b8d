// Test seam of CVtNMOrb: makes InitORB bind a given VTQS (typically a
// FakeVtqs) instead of reaching a framework over the ORB, so that the one
// global framework client can be driven by a script. Tests only.
#ifndef VT_FWLIB_VTNMORB_TESTING_H
#define VT_FWLIB_VTNMORB_TESTING_H

class VTQS;

// What InitORB does while a testing service is set.
enum class VtNMOrbInitMode {
  kSucceed,      // binds the service and returns 1
  kFail,         // binds nothing and returns 0, as an unreachable framework
  kThrowSystem,  // throws CORBA::TRANSIENT (minor 0x54410001)
  kThrowUser,    // throws VtFwqs::VtQSRefused
  kThrowOther,   // throws std::runtime_error
  kThrowOutOfMemory,  // throws std::bad_alloc
};

// From the next InitORB on, every CVtNMOrb binds service (not owned: it
// must outlive every session that uses it) and neither reads the framework
// ini nor starts an ORB. A null service restores the ORB. The services and
// domain arguments are still checked as usual. A session bound this way
// has the query window window (taken as QueryWindow is: below 1 is 1,
// above the largest is the largest).
void VtNMOrbUseServiceForTesting(VTQS* service,
                                 VtNMOrbInitMode mode = VtNMOrbInitMode::kSucceed,
                                 unsigned int window = 1);

// The service set above, or null.
VTQS* VtNMOrbTestingService();
VtNMOrbInitMode VtNMOrbTestingMode();
unsigned int VtNMOrbTestingWindow();

#endif  // VT_FWLIB_VTNMORB_TESTING_H
