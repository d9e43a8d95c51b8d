// The main of every unit-test program. Before any test runs, the suite's
// registry file and the trace service's socket are pointed into a scratch
// directory of this process (neither is made there), so that a test which
// sets up no installation of its own reads an empty registry and traces to
// no listener, whatever the machine has in /etc/vtsuite or on /dev/log. A
// test that needs either sets its own for its scope.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/testenv.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vtplat::TempDir scratch;
  ::setenv("VTSUITE_REGISTRY", scratch.File("registry.reg").c_str(), 1);
  ::setenv("VTSUITE_TRACE_SOCKET", scratch.File("trace.sock").c_str(), 1);
  return RUN_ALL_TESTS();
}
