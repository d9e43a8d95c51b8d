// The main of every unit-test program. Before any test runs, the suite's
// registry file and the trace service's socket are pointed into a scratch
// directory of this process (neither is made there), so that a test which
// sets up no installation of its own reads an empty registry and traces to
// no listener, whatever the machine has in /etc/vtsuite or on /dev/log. A
// test that needs either sets its own for its scope. Each test also runs
// in a run context of its own, its run's end undecided as a process's is:
// a run an earlier test ended in this process would hold every later
// commit for ever.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/runcontext.h"
#include "platform/testenv.h"

namespace {

class FreshRunEnd : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    run_.emplace(nullptr, vtplat::RunContext::RunState::kOwn);
  }
  void OnTestEnd(const ::testing::TestInfo&) override { run_.reset(); }

  std::optional<vtplat::ScopedRun<vtplat::RunContext>> run_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshRunEnd);
  vtplat::TempDir scratch;
  ::setenv("VTSUITE_REGISTRY", scratch.File("registry.reg").c_str(), 1);
  ::setenv("VTSUITE_TRACE_SOCKET", scratch.File("trace.sock").c_str(), 1);
  return RUN_ALL_TESTS();
}
