// Test seam of CVtNMOrb (vt_fwlib_testing; never linked into a program):
// a session source that binds one object's sessions to a given VTQS
// (typically a FakeVtqs) instead of reaching a framework over the ORB, so
// that a framework client, the one global client of the command included,
// can be driven by a script.
#ifndef VT_FWLIB_VTNMORB_TESTING_H
#define VT_FWLIB_VTNMORB_TESTING_H

#include "fwlib/vtnmorb.h"

// What InitORB does with the scripted source.
enum class VtNMOrbInitMode {
  kSucceed,      // binds the service and returns 1
  kFail,         // binds nothing and returns 0, as an unreachable framework
  kThrowSystem,  // throws CORBA::TRANSIENT (minor 0x54410001)
  kThrowUser,    // throws VtFwqs::VtQSRefused
  kThrowOther,   // throws std::runtime_error
  kThrowOutOfMemory,  // throws std::bad_alloc
};

// While the object lives, every InitORB of orb binds service (not owned:
// it must outlive every session that uses it) as mode says, and neither
// reads the framework ini nor starts an ORB; the services and domain
// arguments are still checked as usual. A session bound this way has the
// query window window (taken as QueryWindow is: below 1 is 1, above the
// largest is the largest). When the object goes, orb opens its sessions
// as before (orb must outlive it), whatever the test did in between.
class ScopedFakeSession : public VtNMOrbSessionSource {
 public:
  ScopedFakeSession(CVtNMOrb* orb, VTQS* service,
                    VtNMOrbInitMode mode = VtNMOrbInitMode::kSucceed,
                    unsigned int window = 1);
  ~ScopedFakeSession() override;
  ScopedFakeSession(const ScopedFakeSession&) = delete;
  ScopedFakeSession& operator=(const ScopedFakeSession&) = delete;

  // What the next InitORB does.
  void Use(VTQS* service, VtNMOrbInitMode mode = VtNMOrbInitMode::kSucceed,
           unsigned int window = 1);

  int OpenSession(const char* domain, VTQS** service,
                  unsigned int* window) override;

 private:
  CVtNMOrb* orb_;
  VtNMOrbSessionSource* previous_;
  VTQS* service_;
  VtNMOrbInitMode mode_;
  unsigned int window_;
};

#endif  // VT_FWLIB_VTNMORB_TESTING_H
