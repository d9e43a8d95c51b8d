// SIGTERM and SIGINT at random points of a long run (enumeration, node
// loop, report): the built vtroster must always print exactly the cancel
// line and end with status 5. The points are random from a fixed seed;
// each falls after the handler is installed (the trace shows the domain
// name, which is read after that).
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>
#include <time.h>

namespace e2e {
namespace {

void SleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// New report files (".report.csv.<hex>") in dir.
int LeftoverNewFiles(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      n += std::string(e->d_name).rfind(".report.csv.", 0) == 0;
    closedir(d);
  }
  return n;
}

TEST(Signals, TermOrIntAtARandomPointAlwaysCancels) {
  Sandbox box;
  box.WriteTraceIni(FileModeTrace(2));
  Qsd qsd(box);
  // About a millisecond per node makes the run last well past the latest
  // signal: with a query window of W, W queries wait W ms each at once.
  const char* window = std::getenv("VT_QUERY_WINDOW");
  std::string nodeDelay = window && *window ? window : "1";
  qsd.Generate(1500);
  qsd.Edit({"--set-fault", "*moid*", "delay", nodeDelay});
  box.WriteFwDomain(qsd.Start(), 60000);
  const std::string report = box.Path("report.csv");
  // A cancelled run never replaces the report, nor leaves its new file.
  WriteFile(report, "earlier report\r\n");

  std::mt19937 random(20060314);
  std::uniform_int_distribution<int> delayMs(0, 900);
  for (int i = 0; i < 20; ++i) {
    int sig = i % 2 == 0 ? SIGTERM : SIGINT;
    int delay = delayMs(random);
    SCOPED_TRACE("run " + std::to_string(i) + ", signal " +
                 std::to_string(sig) + " after " + std::to_string(delay) +
                 " ms");
    remove(TraceFile(box).c_str());
    Child roster(RosterOptions(box, {"-f", report}));
    ASSERT_TRUE(
        WaitForText(TraceFile(box), "  Get Domain name : [FW1]", 30000));
    SleepMs(delay);
    ASSERT_FALSE(roster.Wait(0)) << "the run ended before the signal";
    roster.Signal(sig);
    ASSERT_TRUE(roster.Wait(10000)) << "still running after the signal";
    EXPECT_TRUE(WIFEXITED(roster.status()));
    EXPECT_EQ(5, WEXITSTATUS(roster.status()));
    EXPECT_EQ("vtroster: Canceled.\n", ReadFile(box.Path("roster.out")));
    EXPECT_EQ("earlier report\r\n", ReadFile(report));
    EXPECT_EQ(0, LeftoverNewFiles(box.root()));
    if (::testing::Test::HasFailure()) break;
  }
  qsd.Kill();
}

}  // namespace
}  // namespace e2e
