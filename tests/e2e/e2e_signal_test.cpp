// Runs that end in the middle: cancelled by a signal, or left by the
// framework. Neither touches the report.
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

// The order of the members matters: qsd_ and report_ are both built from box_, and destruction
// runs in reverse, so the server stops before its directory is removed.
class E2eInterrupted : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.WriteTraceIni(FileModeTrace(3));
    WriteFile(report_, "earlier report\r\n");
  }
  // Starts vtroster on the sandbox; stdout to roster.out.
  Child* StartRoster() {
    // The caller owns the returned child and must delete it.
    return new Child(RosterOptions(box_, {"-f", report_}));
  }
  Sandbox box_;
  Qsd qsd_{box_};
  std::string report_ = box_.Path("report.csv");
};

TEST_F(E2eInterrupted, SignalDuringASlowCallCancelsAtOnce) {
  struct Case {
    int sig;
    const char* slowTarget;  // delayed by the service
    const char* waitFor;     // trace text that shows the call is under way
  };
  // The two cases interrupt different stages: the query for the second of three nodes, and the
  // enumeration that comes before the node queries.
  const std::vector<Case> cases = {
      {SIGTERM, "vtnode-000002", "  _GetNodeInfo() MOID[vtnode-000002]"},
      {SIGINT, "*enum*", "QS::GetMo_Mo call."},
  };
  qsd_.Generate(3);
  // The call timeout of 60 s and the delay of 30 s both exceed the 10 s allowed after the signal,
  // so neither a timeout nor a late answer can end the run in time.
  box_.WriteFwDomain(qsd_.Start(), 60000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sig);
    qsd_.OnlyFault(c.slowTarget, "delay", "30000");
    // A trace left by the first case could already contain the text the second one waits for, and
    // the signal would then be sent too early.
    remove(TraceFile(box_).c_str());
    Child* roster = StartRoster();
    ASSERT_TRUE(WaitForText(TraceFile(box_), c.waitFor, 30000));
    roster->Signal(c.sig);
    ASSERT_TRUE(roster->Wait(10000)) << "still running after the signal";
    int status = roster->status();
    delete roster;
    // The signal must lead to an ordinary exit with code 5, not to death by the signal.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(5, WEXITSTATUS(status));
    EXPECT_EQ("vtroster: Canceled.\n", ReadFile(box_.Path("roster.out")));
    EXPECT_EQ("earlier report\r\n", ReadFile(report_));
    std::vector<std::string> texts = TraceTexts(
        ParseTrace(ReadFile(TraceFile(box_))));
    EXPECT_FALSE(Has(texts, "****[End]:vtroster (return:0) ****"));
  }
  qsd_.Kill();  // a clean stop would wait for the delayed answers
}

TEST_F(E2eInterrupted, FrameworkLostMidRunStopsTheQueriesWithAFrameworkError) {
  qsd_.Generate(5);
  qsd_.Edit({"--set-fault", "vtnode-000002", "delay", "30000"});
  // The liveness call waits one CallTimeout for a service that might be
  // restarting: a short one keeps the test short.
  box_.WriteFwDomain(qsd_.Start(), 5000);
  std::unique_ptr<Child> roster(StartRoster());
  // Node 2's query is under way a moment after the node list came, at any
  // window; with a window, the main thread may trace it only later.
  ASSERT_TRUE(WaitForText(TraceFile(box_),
                          "CVtRosterFw::GetAllNodeOidList: End(TRUE).", 30000));
  usleep(500000);
  qsd_.Kill();
  ASSERT_TRUE(roster->Wait(30000));
  EXPECT_TRUE(WIFEXITED(roster->status()));
  EXPECT_EQ(2, WEXITSTATUS(roster->status()));
  EXPECT_EQ("vtroster: ERROR: The framework error occurred.\n",
            ReadFile(box_.Path("roster.out")));
  EXPECT_EQ("earlier report\r\n", ReadFile(report_));
  std::vector<std::string> texts = TraceTexts(
      ParseTrace(ReadFile(TraceFile(box_))));
  EXPECT_TRUE(Has(texts, "_VtRosterGetNodeInfo() vtnode-000002 is not exist."));
  EXPECT_FALSE(Has(texts, "  _GetNodeInfo() MOID[vtnode-000003]"))
      << "no query after the session was lost";
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ("ERROR: _VtRosterGetNodeInfo failed.", texts.back());
}

}  // namespace
}  // namespace e2e
