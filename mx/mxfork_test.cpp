#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

#include "platform/testprocess.h"

namespace {

// A fork while another thread makes the heap's first allocation leaves a
// child that can allocate, however the two meet (a child that deadlocks
// is ended by its own alarm, so the test never hangs).
TEST(MxHeapFork, ChildOfAForkDuringTheFirstAllocationCanAllocate) {
  vtplat::TestChildOptions o;
  o.args = {VT_MX_FORKRACE, "500"};
  o.stdoutPipe = true;
  vtplat::TestChild race(o);
  bool complete = false;
  std::string out = race.ReadToEnd(60000, &complete);
  ASSERT_TRUE(complete) << "the race program did not end";
  ASSERT_TRUE(race.Wait(5000));
  EXPECT_TRUE(WIFEXITED(race.status()) && WEXITSTATUS(race.status()) == 0)
      << out;
}

}  // namespace
