// Out of memory at every allocation of a whole run. The k-th request of
// the foundation classes' allocator fails (once, or from then on), for
// k = 1, 2, ... until a run no longer reaches the k-th request. Every run
// must end with one of the command's exit codes and its console line,
// give back every block it took, and report success only with the whole
// report written; a failed run leaves the earlier report as it was.
#include "mx/mxalloc_testing.h"
#include "tests/faults/faultinstall.h"
#include "tests/faults/faultnodes.h"
#include "platform/testparam.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

const char kEarlier[] = "earlier report\r\n";

struct OomCase {
  const char* name;
  const char* trace;        // [TRACE] body
  bool persistent;          // every request from the k-th on fails
  unsigned int window = 1;  // QueryWindow of the session
};

void PrintTo(const OomCase& c, std::ostream* os) { *os << c.name; }

class OomEveryAllocation : public ::testing::TestWithParam<OomCase> {};

TEST_P(OomEveryAllocation, EndsWithADefinedResultAndLeavesNothingBehind) {
  const OomCase& c = GetParam();
  FaultInstall box;
  box.WriteTraceIni(c.trace);
  const std::string report = box.Path("report.csv");

  FakeVtqs fake;
  ScriptFourNodes(&fake);
  ScopedFramework framework(&fake, c.window);

  InProcessRun clean = box.Run(report);
  ASSERT_EQ(0, clean.rc);
  ASSERT_EQ(kFourNodeReport, ReadFileBytes(report));

  int k = 1;
  for (;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    WriteFileBytes(report, kEarlier);
    long live = MxLiveBlocks();
    InProcessRun run;
    bool reached;
    {
      MxAllocProbe probe;
      if (c.persistent) probe.FailFrom(k);
      else probe.FailNth(k);
      run = box.Run(report);
      reached = probe.Count() >= k;
    }
    EXPECT_EQ(live, MxLiveBlocks()) << "blocks not given back";
    EXPECT_TRUE(run.rc == 0 || run.rc == 2 || run.rc == 4) << run.rc;
    EXPECT_EQ(ConsoleLineOf(run.rc), run.out);
    std::string after = ReadFileBytes(report);
    if (run.rc == 0) {
      EXPECT_EQ(kFourNodeReport, after) << "success without the whole report";
    } else {
      EXPECT_TRUE(after == kEarlier || after == kFourNodeReport) << after;
    }
    if (!reached) {
      EXPECT_EQ(0, run.rc);
      break;
    }
    ASSERT_LT(k, 100000) << "the run never ends its allocations";
    if (::testing::Test::HasFailure()) break;  // one broken k tells enough
  }
  EXPECT_GT(k, 1) << "the run allocated nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, OomEveryAllocation,
    ::testing::Values(
        OomCase{"ServiceTraceOnce", "original=0\r\n", false},
        OomCase{"ServiceTraceFromThenOn", "original=0\r\n", true},
        OomCase{"FileTraceOnce", "original=1\r\nlevel=3\r\n", false},
        OomCase{"FileTraceFromThenOn", "original=1\r\nlevel=3\r\n", true},
        // The window's workers allocate nothing of the
        // foundation classes: the same requests fail.
        OomCase{"FileTraceOnceWindow8", "original=1\r\nlevel=3\r\n", false, 8},
        OomCase{"ServiceTraceFromThenOnWindow8", "original=0\r\n", true, 8}),
    vtplat::NameOfParam());

}  // namespace
