// The one console line reaches standard output whatever it is connected
// to, and a standard output that cannot take it does not change the result.
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace e2e {
namespace {

TEST(E2eConsole, LineArrivesThroughAPipe) {
  Sandbox box;
  RunResult run = RunRosterIntoPipe(box, {"-x", "r"}, 60000);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(1, run.code);
  EXPECT_EQ("USAGE: vtroster -f filename\n", run.out);
}

TEST(E2eConsole, UnwritableStdoutKeepsTheExitCode) {
  Sandbox box;
  {
    SCOPED_TRACE("pipe without reader");
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    close(fds[0]);
    RunResult run = RunRoster(box, {"-x", "r"}, {}, 60000, fds[1]);
    close(fds[1]);
    EXPECT_TRUE(run.exited) << "ended by signal " << run.code;
    EXPECT_EQ(1, run.code);
  }
  {
    SCOPED_TRACE("/dev/full");
    int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    RunResult run = RunRoster(box, {"-x", "r"}, {}, 60000, fd);
    close(fd);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(1, run.code);
  }
}

}  // namespace
}  // namespace e2e
