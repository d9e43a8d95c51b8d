// What only a query window has: answers under way for later nodes when a
// node fails or the session is lost, a cancel with every slot busy, more
// slots than nodes, a service that pauses or is restarted, and a large
// run. With any window a run produces what it produces at window 1: report
// bytes, console line, exit code and the trace (records, order, texts,
// levels, sources, one thread id).
#include "tests/e2e/e2e_support.h"
#include "tests/giop/scriptedpeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace e2e {
namespace {

const char kEarlier[] = "earlier report\r\n";

struct Outcome {
  RunResult run;
  std::string report;
  std::vector<std::string> trace;  // "<location>|<text>" of every record
  std::set<std::string> threads;
};

class E2eWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.WriteTraceIni(FileModeTrace(3) + "size=1000000000\r\n");
  }
  void Domain(int window, int callTimeoutMs) {
    box_.WriteFwIni("[FW1]\r\nQueryService=" + reference_ +
                    "\r\nCallTimeout=" + std::to_string(callTimeoutMs) +
                    "\r\nQueryWindow=" + std::to_string(window) + "\r\n");
  }
  Outcome Run(int window, int callTimeoutMs) {
    Domain(window, callTimeoutMs);
    WriteFile(report_, kEarlier);
    remove(TraceFile(box_).c_str());
    Outcome o;
    o.run = RunRoster(box_, {"-f", report_}, {}, 120000);
    o.report = ReadFile(report_);
    for (const TraceRecord& r : ParseTrace(ReadFile(TraceFile(box_)))) {
      o.threads.insert(r.tid);
      // The one record of the settings names the window and its threads:
      // the only one that differs between windows, on purpose.
      if (r.text.rfind("session settings: ", 0) == 0) continue;
      o.trace.push_back(r.location + "|" + r.text);
    }
    return o;
  }
  // The run at each window against the run at window 1.
  void ExpectLikeWindowOne(const std::vector<int>& windows, int callTimeoutMs) {
    Outcome one = Run(1, callTimeoutMs);
    EXPECT_EQ(1u, one.threads.size());
    for (int window : windows) {
      SCOPED_TRACE("window " + std::to_string(window));
      Outcome w = Run(window, callTimeoutMs);
      EXPECT_EQ(one.run.exited, w.run.exited);
      EXPECT_EQ(one.run.code, w.run.code);
      EXPECT_EQ(one.run.out, w.run.out);
      EXPECT_TRUE(one.report == w.report) << "report differs";
      EXPECT_EQ(one.trace.size(), w.trace.size());
      EXPECT_TRUE(one.trace == w.trace) << "trace differs";
      for (size_t i = 0; i < std::min(one.trace.size(), w.trace.size()); ++i) {
        if (one.trace[i] != w.trace[i]) {
          ADD_FAILURE() << "first difference at record " << i << ":\n  "
                        << one.trace[i] << "\n  " << w.trace[i];
          break;
        }
      }
      EXPECT_EQ(1u, w.threads.size()) << "records from more than one thread";
    }
  }

  Sandbox box_;
  Qsd qsd_{box_};
  std::string reference_;
  std::string report_ = box_.Path("report.csv");
};

// Failing nodes of every kind, a node past CallTimeout in the middle of
// the window (the service still answers), and windows wider than the node
// list.
TEST_F(E2eWindow, FailingAndSlowNodesGiveWhatWindowOneGives) {
  qsd_.Generate(30);
  qsd_.Edit({"--set-fault", "vtnode-000003", "system",       "COMM_FAILURE",
             "--set-fault", "vtnode-000004", "result-empty", "-3",
             "--set-fault", "vtnode-000006", "refused",      "5:not now",
             "--set-fault", "vtnode-000007", "delay",        "600000",
             "--set-fault", "vtnode-000008", "result",       "1",
             "--set-fault", "vtnode-000009", "system",       "BAD_PARAM",
             "--set-fault", "vtnode-000011", "extra-prop",   "4711=x",
             "--set-fault", "vtnode-000012", "drop-prop",    "100020003",
             "--set-fault", "vtnode-000013", "system",       "TIMEOUT",
             "--set-fault", "vtnode-000020", "delay",        "200"});
  reference_ = qsd_.Start();
  ExpectLikeWindowOne({2, 8, 30, 128}, 1000);
  qsd_.Kill();  // the slow node's calls still sleep in the service
}

// The service dies while the node it is answering and the ones after it
// are under way: the run stops at that node, in list order, and nothing
// of the later nodes is traced or written.
TEST_F(E2eWindow, SessionLostWhileLaterQueriesAreInFlight) {
  qsd_.Generate(20);
  qsd_.Edit({"--set-fault", "vtnode-000005", "delay", "300000", "--set-fault",
             "*moid*", "delay", "100"});
  reference_ = qsd_.Start();
  // The liveness call waits one CallTimeout for a service that might be
  // restarting: a short one keeps the test short.
  Domain(8, 5000);
  WriteFile(report_, kEarlier);
  Child roster(RosterOptions(box_, {"-f", report_}));
  // Node 5's query is under way a moment after the node list came; the
  // main thread, waiting for the answers in order, may trace it only later.
  ASSERT_TRUE(WaitForText(TraceFile(box_),
                          "CVtRosterFw::GetAllNodeOidList: End(TRUE).", 30000));
  // The later nodes are asked by now, and answered or under way too.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  qsd_.Kill();
  ASSERT_TRUE(roster.Wait(30000)) << "still running after the service died";
  EXPECT_TRUE(WIFEXITED(roster.status()));
  EXPECT_EQ(2, WEXITSTATUS(roster.status()));
  EXPECT_EQ("vtroster: ERROR: The framework error occurred.\n",
            ReadFile(box_.Path("roster.out")));
  EXPECT_EQ(kEarlier, ReadFile(report_));
  std::vector<TraceRecord> records = ParseTrace(ReadFile(TraceFile(box_)));
  std::vector<std::string> texts = TraceTexts(records);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ("ERROR: _VtRosterGetNodeInfo failed.", texts.back());
  EXPECT_NE(texts.end(),
            std::find(texts.begin(), texts.end(),
                      "_VtRosterGetNodeInfo() vtnode-000005 is not exist."));
  for (const std::string& t : texts) {
    for (int i = 6; i <= 20; ++i) {
      char oid[16];
      std::snprintf(oid, sizeof oid, "vtnode-%06d", i);
      EXPECT_EQ(std::string::npos, t.find(oid)) << t;
    }
  }
  std::set<std::string> threads;
  for (const TraceRecord& r : records) threads.insert(r.tid);
  EXPECT_EQ(1u, threads.size());
}

// SIGTERM or SIGINT while every slot waits for an answer: the cancel
// line and status 5 at once.
TEST_F(E2eWindow, CancelWithAFullWindowEndsAtOnce) {
  qsd_.Generate(40);
  qsd_.Edit({"--set-fault", "*moid*", "delay", "30000"});
  reference_ = qsd_.Start();
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    Domain(16, 60000);
    WriteFile(report_, kEarlier);
    remove(TraceFile(box_).c_str());
    Child roster(RosterOptions(box_, {"-f", report_}));
    ASSERT_TRUE(WaitForText(TraceFile(box_),
                            "  _GetNodeInfo() MOID[vtnode-000001]", 30000));
    auto sent = std::chrono::steady_clock::now();
    roster.Signal(sig);
    ASSERT_TRUE(roster.Wait(10000)) << "still running after the signal";
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - sent)
                    .count();
    EXPECT_LT(took, 5000);
    EXPECT_TRUE(WIFEXITED(roster.status()));
    EXPECT_EQ(5, WEXITSTATUS(roster.status()));
    EXPECT_EQ("vtroster: Canceled.\n", ReadFile(box_.Path("roster.out")));
    EXPECT_EQ(kEarlier, ReadFile(report_));
  }
  qsd_.Kill();
}

// A service that pauses for longer than CallTimeout (stopped and
// continued) in the middle of a run: the queries it left unanswered are
// asked once more, so every window gives the report of the undisturbed
// run, and exit 0. Each node query is answered after a latency that keeps
// every run near two seconds whatever its window.
TEST_F(E2eWindow, PausedServiceDropsNoNode) {
  const int kNodes = 2000;
  box_.WriteTraceIni(FileModeTrace(1));
  qsd_.Generate(kNodes);
  std::string want;
  for (int i = 1; i <= kNodes; ++i) want += GeneratedLine(i);
  struct Case {
    int window;
    int latencyMs;
  };
  for (const Case& c : {Case{1, 1}, Case{8, 5}, Case{64, 40}}) {
    {
      SCOPED_TRACE("window " + std::to_string(c.window));
      reference_ = qsd_.Start({"--latency", std::to_string(c.latencyMs)});
      Domain(c.window, 1000);
      WriteFile(report_, kEarlier);
      Child roster(RosterOptions(box_, {"-f", report_}));
      // The node queries have begun (the enumeration must not be the call
      // that the pause holds up).
      ASSERT_TRUE(WaitForText(TraceFile(box_),
                              "CVtRosterFw::GetAllNodeOidList: End(TRUE).",
                              30000));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      qsd_.Signal(SIGSTOP);
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      qsd_.Signal(SIGCONT);
      ASSERT_TRUE(roster.Wait(60000)) << "still running";
      EXPECT_TRUE(WIFEXITED(roster.status()));
      EXPECT_EQ(0, WEXITSTATUS(roster.status()))
          << ReadFile(box_.Path("roster.out"));
      EXPECT_EQ(kCompleted, ReadFile(box_.Path("roster.out")));
      std::string got = ReadFile(report_);
      EXPECT_EQ(want.size(), got.size());
      EXPECT_TRUE(want == got) << "the report differs";
      std::string trace = ReadFile(TraceFile(box_));
      EXPECT_NE(std::string::npos, trace.find("node asked once more"))
          << "the service was not disturbed in the run";
      remove(TraceFile(box_).c_str());
      qsd_.Stop();
    }
  }
}

// A service killed and started again at once on the same port, twice in
// the middle of a run, with nothing between it and the run: the queries
// that were under way when it died, and the liveness calls that met its
// refused port while it was starting, are asked again, so every window
// gives the report of the undisturbed run, and exit 0. Each node query is
// answered after a latency that keeps every run over a second whatever
// its window.
TEST_F(E2eWindow, RestartedServiceDropsNoNode) {
  const int kNodes = 2000;
  box_.WriteTraceIni(FileModeTrace(1));
  qsd_.Generate(kNodes);
  std::string want;
  for (int i = 1; i <= kNodes; ++i) want += GeneratedLine(i);
  struct Case {
    int window;
    int latencyMs;
  };
  for (const Case& c : {Case{1, 1}, Case{8, 6}, Case{64, 48}}) {
    SCOPED_TRACE("window " + std::to_string(c.window));
    // A fixed port from the start, as a service has: the ORB lets a
    // service bound to one take it again while the connections of the one
    // killed linger, not one that was given any free port.
    const std::vector<std::string> options = {
        "--latency", std::to_string(c.latencyMs), "--listen",
        "127.0.0.1:" + std::to_string(UnusedPort())};
    reference_ = qsd_.Start(options);
    ASSERT_FALSE(reference_.empty());
    Domain(c.window, 5000);
    WriteFile(report_, kEarlier);
    remove(TraceFile(box_).c_str());
    Child roster(RosterOptions(box_, {"-f", report_}));
    ASSERT_TRUE(WaitForText(
        TraceFile(box_), "CVtRosterFw::GetAllNodeOidList: End(TRUE).", 30000));
    for (int restart = 0; restart < 2; ++restart) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      qsd_.Kill();
      ASSERT_EQ(reference_, qsd_.Start(options));
    }
    ASSERT_TRUE(roster.Wait(60000)) << "still running";
    EXPECT_TRUE(WIFEXITED(roster.status()));
    std::string trace = ReadFile(TraceFile(box_));
    EXPECT_EQ(0, WEXITSTATUS(roster.status()))
        << ReadFile(box_.Path("roster.out")) << "trace ends:\n"
        << trace.substr(trace.size() - std::min<size_t>(trace.size(), 4000));
    EXPECT_EQ(kCompleted, ReadFile(box_.Path("roster.out")));
    std::string got = ReadFile(report_);
    EXPECT_EQ(want.size(), got.size());
    EXPECT_TRUE(want == got) << "the report differs";
    EXPECT_NE(std::string::npos, trace.find("node asked once more"))
        << "the service was not disturbed in the run";
    qsd_.Stop();
  }
}

// A service that answers the liveness call but lets every node query time
// out: ten nodes in a row timed out end the run as a lost framework, in
// about twenty CallTimeouts at window 1 (each node asked twice) and a few
// at a wide window, however many nodes there are; the report is kept.
TEST_F(E2eWindow, ServiceThatLetsEveryQueryTimeOutIsLost) {
  const int kCallTimeoutMs = 300;
  box_.WriteTraceIni(FileModeTrace(1));
  qsd_.Generate(1000);
  qsd_.Edit({"--set-fault", "*moid*", "delay", "600000"});
  reference_ = qsd_.Start();
  struct Case {
    int window;
    int withinMs;  // twice what the rule costs, for a loaded machine
  };
  for (const Case& c : {Case{1, 2 * 21 * kCallTimeoutMs},
                        Case{16, 2 * 4 * kCallTimeoutMs + 2000}}) {
    SCOPED_TRACE("window " + std::to_string(c.window));
    auto start = std::chrono::steady_clock::now();
    Outcome o = Run(c.window, kCallTimeoutMs);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    EXPECT_LT(took, c.withinMs);
    EXPECT_TRUE(o.run.exited);
    EXPECT_EQ(2, o.run.code);
    EXPECT_EQ(kFrameworkError, o.run.out);
    EXPECT_EQ(kEarlier, o.report);
    const std::string where = reference_.substr(reference_.find('@') + 1);
    const std::string sick =
        "ERROR: CVtRosterFw::GetNodeInfo() query service " + reference_ +
        " at " + where.substr(0, where.find('/')) +
        " answers, but its node queries timed out for 10 nodes in a row.";
    int found = 0;
    for (const std::string& r : o.trace) {
      if (r.substr(r.find('|') + 1) == sick) ++found;
      EXPECT_EQ(std::string::npos, r.find("no longer answers")) << r;
    }
    EXPECT_EQ(1, found) << "no record of the sick service";
    ASSERT_FALSE(o.trace.empty());
    EXPECT_NE(std::string::npos,
              o.trace.back().find("ERROR: _VtRosterGetNodeInfo failed."));
  }
  qsd_.Kill();  // the delayed calls still sleep in the service
}

// Every other node times out, the rest answer: no row of ten, so the run
// completes with the nodes that answered, at every window.
TEST_F(E2eWindow, ServiceWhereSomeNodesTimeOutIsNotLost) {
  const int kNodes = 30;
  box_.WriteTraceIni(FileModeTrace(1));
  qsd_.Generate(kNodes);
  std::vector<std::string> faults;
  std::string want;
  for (int i = 1; i <= kNodes; ++i) {
    char oid[16];
    std::snprintf(oid, sizeof oid, "vtnode-%06d", i);
    if (i % 2 == 0) {
      faults.insert(faults.end(), {"--set-fault", oid, "delay", "600000"});
    } else {
      want += GeneratedLine(i);
    }
  }
  qsd_.Edit(faults);
  reference_ = qsd_.Start();
  for (int window : {1, 16}) {
    SCOPED_TRACE("window " + std::to_string(window));
    Outcome o = Run(window, 300);
    EXPECT_TRUE(o.run.exited);
    EXPECT_EQ(0, o.run.code);
    EXPECT_EQ(kCompleted, o.run.out);
    EXPECT_TRUE(want == o.report) << o.report;
  }
  qsd_.Kill();  // the delayed calls still sleep in the service
}

// Hung nodes among many: their second attempts go through the window as
// their first ones do, so K of them cost about 2 x K x CallTimeout / W,
// not K x CallTimeout of second attempts one after the other.
TEST_F(E2eWindow, SecondAttemptsOfHungNodesShareTheWindow) {
  const int kNodes = 200;
  const int kWindow = 16;
  const int kCallTimeoutMs = 1000;
  box_.WriteTraceIni(FileModeTrace(1));
  qsd_.Generate(kNodes);
  std::vector<std::string> faults;
  std::string want;
  int hung = 0;
  for (int i = 1; i <= kNodes; ++i) {
    char oid[16];
    std::snprintf(oid, sizeof oid, "vtnode-%06d", i);
    if (i % 5 == 0) {
      faults.insert(faults.end(), {"--set-fault", oid, "delay", "600000"});
      ++hung;
    } else {
      want += GeneratedLine(i);
    }
  }
  qsd_.Edit(faults);
  reference_ = qsd_.Start();
  auto start = std::chrono::steady_clock::now();
  Outcome o = Run(kWindow, kCallTimeoutMs);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
  // What the rule costs, and as much again for a loaded machine.
  EXPECT_LT(took, 2 * (2 * hung * kCallTimeoutMs / kWindow + kCallTimeoutMs));
  EXPECT_EQ(0, o.run.code) << o.run.out;
  EXPECT_TRUE(want == o.report) << "the report differs";
  int again = 0;
  for (const std::string& r : o.trace)
    if (r.find("node asked once more") != std::string::npos) ++again;
  EXPECT_EQ(hung, again);
  qsd_.Kill();  // the delayed calls still sleep in the service
}

// A node that the service answers with CORBA NO_MEMORY fails alone, like
// any node: the window goes on (no record that it fell back), so the run
// takes what it takes without that node.
TEST_F(E2eWindow, NoMemoryFromTheServiceFailsOnlyItsNode) {
  const int kNodes = 2000;
  box_.WriteTraceIni(FileModeTrace(1));
  qsd_.Generate(kNodes);
  qsd_.Edit({"--set-fault", "vtnode-000050", "system", "NO_MEMORY"});
  std::string want;
  for (int i = 1; i <= kNodes; ++i)
    if (i != 50) want += GeneratedLine(i);
  // 5 ms a node: 10 s one after the other, well under one at window 16.
  reference_ = qsd_.Start({"--latency", "5"});
  for (int window : {16, 128}) {
    SCOPED_TRACE("window " + std::to_string(window));
    auto start = std::chrono::steady_clock::now();
    Outcome o = Run(window, 5000);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    EXPECT_LT(took, 5000) << "the window stopped";
    EXPECT_EQ(0, o.run.code) << o.run.out;
    EXPECT_TRUE(want == o.report) << "the report differs";
    bool failed = false;
    for (const std::string& r : o.trace) {
      if (r.find("eid=IDL:omg.org/CORBA/NO_MEMORY:1.0") != std::string::npos)
        failed = true;
      EXPECT_EQ(std::string::npos, r.find("WARNING: QueryWindow=")) << r;
    }
    EXPECT_TRUE(failed) << "no record of the node's NO_MEMORY";
  }
}

// A service stopped for good (SIGSTOP) in the middle of a run with queries
// in flight: the run ends with the framework error within about twice
// CallTimeout of the stop, at every window; the teardown waits for no call
// that is still in flight.
TEST_F(E2eWindow, StoppedServiceEndsAnyWindowWithinTwiceTheTimeout) {
  const int kNodes = 2000;
  const int kCallTimeoutMs = 3000;
  box_.WriteTraceIni(FileModeTrace(1));
  qsd_.Generate(kNodes);
  for (int window : {1, 16, 128}) {
    SCOPED_TRACE("window " + std::to_string(window));
    reference_ = qsd_.Start({"--latency", "20"});
    Domain(window, kCallTimeoutMs);
    WriteFile(report_, kEarlier);
    remove(TraceFile(box_).c_str());
    Child roster(RosterOptions(box_, {"-f", report_}));
    ASSERT_TRUE(WaitForText(
        TraceFile(box_), "CVtRosterFw::GetAllNodeOidList: End(TRUE).", 30000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    qsd_.Signal(SIGSTOP);
    auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(roster.Wait(60000)) << "still running";
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - stopped)
                    .count();
    EXPECT_LT(took, kCallTimeoutMs * 22 / 10);
    EXPECT_TRUE(WIFEXITED(roster.status()));
    EXPECT_EQ(2, WEXITSTATUS(roster.status()));
    EXPECT_EQ(kFrameworkError, ReadFile(box_.Path("roster.out")));
    EXPECT_EQ(kEarlier, ReadFile(report_));
    qsd_.Signal(SIGCONT);
    qsd_.Kill();
  }
}

TEST_F(E2eWindow, HundredThousandNodesGiveTheReportOfWindowOne) {
  const int kNodes = 100000;
  box_.WriteTraceIni("original=0\r\n");
  qsd_.Generate(kNodes);
  reference_ = qsd_.Start();
  std::string want;
  want.reserve(static_cast<size_t>(kNodes) * 36);
  for (int i = 1; i <= kNodes; ++i) want += GeneratedLine(i);
  std::string one;
  for (int window : {1, 16}) {
    SCOPED_TRACE("window " + std::to_string(window));
    Domain(window, 60000);
    RunResult run = RunRoster(box_, {"-f", report_}, {}, 280000);
    ASSERT_EQ(0, run.code) << run.err;
    EXPECT_EQ("vtroster: Completed.\n", run.out);
    std::string got = ReadFile(report_);
    EXPECT_EQ(want.size(), got.size());
    EXPECT_TRUE(want == got) << "first lines: " << got.substr(0, 200);
    if (window == 1) one = got;
    else EXPECT_TRUE(one == got) << "differs from window 1";
  }
}

}  // namespace
}  // namespace e2e
