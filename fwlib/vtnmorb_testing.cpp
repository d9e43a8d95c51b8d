#include "fwlib/vtnmorb_testing.h"

namespace {

struct TestingSeam {
  VTQS* service = nullptr;
  VtNMOrbInitMode mode = VtNMOrbInitMode::kSucceed;
  unsigned int window = 1;
};

// Function-local so that a global framework client constructed before main
// may consult it safely.
TestingSeam& Seam() {
  static TestingSeam seam;
  return seam;
}

}  // namespace

void VtNMOrbUseServiceForTesting(VTQS* service, VtNMOrbInitMode mode,
                                 unsigned int window) {
  Seam().service = service;
  Seam().mode = mode;
  Seam().window = window;
}

VTQS* VtNMOrbTestingService() { return Seam().service; }

VtNMOrbInitMode VtNMOrbTestingMode() { return Seam().mode; }

unsigned int VtNMOrbTestingWindow() { return Seam().window; }
