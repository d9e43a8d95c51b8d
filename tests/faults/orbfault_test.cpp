// Framework faults over the real ORB: the built vtroster against vtqsd on
// loopback, with the service's fault rows. Each run must end (bounded by
// CallTimeout, never by the fault) with the framework error or with a
// report that holds exactly the nodes that answered. A node that fails
// while the service still answers is skipped; only a service that no
// longer answers loses the session.
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace e2e {
namespace {

const char kEarlier[] = "earlier report\r\n";

// The report line of sample node i of `vtqsd --generate`.
std::string SampleLine(int i) {
  char id[16];
  std::snprintf(id, sizeof id, "%06d", i);
  return "\"host-" + std::string(id) + "\",\"10." +
         std::to_string((i >> 16) & 255) + "." +
         std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255) +
         "\"," + std::to_string(i) + "\r\n";
}

std::vector<std::string> Texts(const Sandbox& box) {
  return TraceTexts(ParseTrace(ReadFile(TraceFile(box))));
}

class FrameworkFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.WriteTraceIni(FileModeTrace(3));
    WriteFile(report_, kEarlier);
  }
  // The run ended with exit code 2 and the framework error line, left the
  // earlier report alone and traced last; returns the trace texts.
  std::vector<std::string> ExpectFrameworkErrorRun(const Child& roster,
                                                   const std::string& last) {
    EXPECT_TRUE(WIFEXITED(roster.status()));
    EXPECT_EQ(2, WEXITSTATUS(roster.status()));
    EXPECT_EQ(kFrameworkError, ReadFile(box_.Path("roster.out")));
    EXPECT_EQ(kEarlier, ReadFile(report_));
    std::vector<std::string> texts = Texts(box_);
    EXPECT_FALSE(texts.empty());
    if (!texts.empty()) {
      EXPECT_EQ(last, texts.back());
    }
    return texts;
  }
  std::unique_ptr<Child> StartRoster() {
    return std::make_unique<Child>(RosterOptions(box_, {"-f", report_}));
  }
  Sandbox box_;
  Qsd qsd_{box_};
  std::string report_ = box_.Path("report.csv");
};

TEST_F(FrameworkFaults, ServiceKilledDuringTheEnumerationIsAFrameworkError) {
  qsd_.Generate(5);
  qsd_.Edit({"--set-fault", "*enum*", "delay", "600000"});
  box_.WriteFwDomain(qsd_.Start(), 60000);
  std::unique_ptr<Child> roster = StartRoster();
  ASSERT_TRUE(WaitForText(TraceFile(box_), "QS::GetMo_Mo call.", 30000));
  qsd_.Kill();
  ASSERT_TRUE(roster->Wait(30000)) << "still waiting for a dead service";
  ExpectFrameworkErrorRun(*roster, "ERROR: GetAllNodeOidList.");
}

// A call past CallTimeout: the enumeration's ends the run with the
// framework error; a node's fails that node only, because the service
// still answers the liveness call that follows it.
TEST_F(FrameworkFaults,
       CallHangingPastTheTimeoutFailsTheEnumerationOrOnlyItsNode) {
  struct Case {
    const char* target;
    int code;
    const char* lastRecord;
  };
  const Case cases[] = {
      {"*enum*", 2, "ERROR: GetAllNodeOidList."},
      {"vtnode-000002", 0, "****[End]:vtroster (return:0) ****"},
  };
  qsd_.Generate(3);
  box_.WriteFwDomain(qsd_.Start(), 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Ten minutes: a run that ends at all was ended by the call timeout.
    qsd_.OnlyFault(c.target, "delay", "600000");
    remove(TraceFile(box_).c_str());
    WriteFile(report_, kEarlier);
    RunResult run = RunRoster(box_, {"-f", report_}, {}, 60000);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(c.code, run.code);
    EXPECT_EQ(c.code == 0 ? kCompleted : kFrameworkError, run.out);
    EXPECT_EQ(c.code == 0 ? SampleLine(1) + SampleLine(3)
                          : std::string(kEarlier),
              ReadFile(report_));
    std::vector<std::string> texts = Texts(box_);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(c.lastRecord, texts.back());
    if (c.code == 0) {
      EXPECT_NE(
          texts.end(),
          std::find(texts.begin(), texts.end(),
                    "_VtRosterGetNodeInfo() vtnode-000002 is not exist."));
    }
  }
  qsd_.Kill();  // calls are still sleeping in the service
}

// The node faults of a live service that look like a lost connection
// (qsd/README.md shows the first): each fails its node only.
TEST_F(FrameworkFaults, ConnectionClassExceptionOfOneNodeSkipsOnlyThatNode) {
  qsd_.Generate(4);
  box_.WriteFwDomain(qsd_.Start(), 10000);
  for (const char* name :
       {"COMM_FAILURE", "TRANSIENT", "TIMEOUT", "OBJECT_NOT_EXIST"}) {
    SCOPED_TRACE(name);
    qsd_.OnlyFault("vtnode-000003", "system", name);
    remove(TraceFile(box_).c_str());
    WriteFile(report_, kEarlier);
    RunResult run = RunRoster(box_, {"-f", report_});
    EXPECT_EQ(0, run.code);
    EXPECT_EQ(kCompleted, run.out);
    EXPECT_EQ(SampleLine(1) + SampleLine(2) + SampleLine(4), ReadFile(report_));
    std::vector<std::string> texts = Texts(box_);
    EXPECT_NE(
        texts.end(),
        std::find(
            texts.begin(), texts.end(),
            "ERROR: CORBA system exception occured(eid=IDL:omg.org/CORBA/" +
                std::string(name) + ":1.0,minor=0)"));
  }
}

// A service that stops answering in the middle of the node queries
// (SIGSTOP): the query in flight times out, the liveness call times out,
// and the run ends as a lost session within about twice CallTimeout.
TEST_F(FrameworkFaults, ServiceThatStopsAnsweringMidRunEndsAsALostSession) {
  const int kTimeoutMs = 2000;
  qsd_.Generate(6);
  qsd_.Edit({"--set-fault", "vtnode-000003", "delay", "300"});
  box_.WriteFwDomain(qsd_.Start(), kTimeoutMs);
  std::unique_ptr<Child> roster = StartRoster();
  // Node 3's query is under way a moment after the node list came, at any
  // window; with a window, the main thread may trace it only later.
  ASSERT_TRUE(WaitForText(TraceFile(box_),
                          "CVtRosterFw::GetAllNodeOidList: End(TRUE).", 30000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  qsd_.Signal(SIGSTOP);
  auto stopped = std::chrono::steady_clock::now();
  bool ended = roster->Wait(4 * kTimeoutMs + 10000);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - stopped)
                  .count();
  qsd_.Signal(SIGCONT);
  ASSERT_TRUE(ended) << "still waiting for a stopped service";
  EXPECT_LE(took, 2 * kTimeoutMs + 3000);
  std::vector<std::string> texts = ExpectFrameworkErrorRun(
      *roster, "ERROR: _VtRosterGetNodeInfo failed.");
  EXPECT_EQ(texts.end(), std::find(texts.begin(), texts.end(),
                                   "  _GetNodeInfo() MOID[vtnode-000004]"));
  // The record before the end names the service that went away.
  ASSERT_GE(texts.size(), 2u);
  const std::string& ref = qsd_.reference();
  const size_t host = ref.find('@') != std::string::npos ? ref.find('@') + 1
                                                         : ref.find("::") + 2;
  EXPECT_EQ("ERROR: CVtRosterFw::GetNodeInfo() query service " + ref + " at " +
                ref.substr(host, ref.rfind('/') - host) + " no longer answers.",
            texts[texts.size() - 2]);
  qsd_.Kill();
}

TEST_F(FrameworkFaults, GarbageResultCodesLeaveOnlyTheNodesThatAnswered) {
  qsd_.Generate(8);
  // Node 2: no hit that still carries the node, so it is listed; node 3:
  // success with an empty list; nodes 4 to 7: codes no framework defines.
  qsd_.Edit({"--set-fault",  "vtnode-000002",
             "result",       "1",
             "--set-fault",  "vtnode-000003",
             "result-empty", "0",
             "--set-fault",  "vtnode-000004",
             "result",       "2",
             "--set-fault",  "vtnode-000005",
             "result",       "2147483647",
             "--set-fault",  "vtnode-000006",
             "result",       "-2147483648",
             "--set-fault",  "vtnode-000007",
             "result-empty", "-5",
             "--set-fault",  "vtnode-000007",
             "error-info",   "4294967295,4294967295,4294967295,garbage"});
  box_.WriteFwDomain(qsd_.Start(), 10000);
  RunResult run = RunRoster(box_, {"-f", report_});
  EXPECT_EQ(0, run.code);
  EXPECT_EQ(kCompleted, run.out);
  EXPECT_EQ(SampleLine(1) + SampleLine(2) + SampleLine(8), ReadFile(report_));

  for (const char* code : {"2147483647", "-2147483648", "7"}) {
    SCOPED_TRACE(code);
    qsd_.OnlyFault("*enum*", "result", code);  // objects kept
    WriteFile(report_, kEarlier);
    run = RunRoster(box_, {"-f", report_});
    EXPECT_EQ(2, run.code);
    EXPECT_EQ(kFrameworkError, run.out);
    EXPECT_EQ(kEarlier, ReadFile(report_));
  }
}

// Fault rows written straight into the store: the command line would not
// carry a hundred thousand of them.
void AddFaultRows(const std::string& db, const std::string& target, int count) {
  sqlite3* s = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(db.c_str(), &s));
  std::string sql =
      "BEGIN;"
      "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " +
      std::to_string(count) +
      ") INSERT INTO faults(target, kind, value) SELECT '" + target +
      "', 'extra-prop', (CASE i % 2 WHEN 0 THEN '1500053=v' ELSE '4711=w' END) || i "
      "FROM c;"
      "COMMIT;";
  char* error = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(s, sql.c_str(), nullptr, nullptr, &error))
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(s);
}

TEST_F(FrameworkFaults, MegabyteValueAndHundredThousandPropertiesOnOneNode) {
  box_.WriteTraceIni("original=0\r\n");  // nobody listens: tracing is silent
  qsd_.Generate(4);
  qsd_.Edit({"--set-fault", "vtnode-000002", "huge-value", "1500053=1048576"});
  AddFaultRows(qsd_.db(), "vtnode-000003", 100000);
  box_.WriteFwDomain(qsd_.Start(), 60000);
  RunResult run = RunRoster(box_, {"-f", report_});
  EXPECT_EQ(0, run.code);
  EXPECT_EQ(kCompleted, run.out);
  // Node 3's last 1500053 of the 100,002 properties it answers wins.
  std::string want = SampleLine(1) + "\"" + std::string(1048576, 'x') +
                     "\",\"10.0.0.2\",2\r\n" +
                     "\"v100000\",\"10.0.0.3\",3\r\n" + SampleLine(4);
  std::string got = ReadFile(report_);
  EXPECT_EQ(want.size(), got.size());
  EXPECT_TRUE(want == got) << "report differs";
}

}  // namespace
}  // namespace e2e
