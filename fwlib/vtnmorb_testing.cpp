#include "fwlib/vtnmorb_testing.h"

namespace {

struct TestingSeam {
  VTQS* service = nullptr;
  VtNMOrbInitMode mode = VtNMOrbInitMode::kSucceed;
};

// Function-local so that a global framework client constructed before main
// may consult it safely.
TestingSeam& Seam() {
  static TestingSeam seam;
  return seam;
}

}  // namespace

void VtNMOrbUseServiceForTesting(VTQS* service, VtNMOrbInitMode mode) {
  Seam().service = service;
  Seam().mode = mode;
}

VTQS* VtNMOrbTestingService() { return Seam().service; }

VtNMOrbInitMode VtNMOrbTestingMode() { return Seam().mode; }
