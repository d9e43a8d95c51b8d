// A run that does not complete says why on standard error, in the words of
// its level-1 cause record, whether or not its trace reaches anybody: cron
// mails what the run printed. Each case runs with the trace at level 1 and
// nobody listening on the trace socket.
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include "tracesvc/dgramlistener_testing.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {
namespace {

// The registry key as the "no installation directory" message spells it; each escaped pair here is
// a single backslash in the expected text.
const char kProductKeyName[] =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion";

// Declaration order matters: qsd_ and report_ are both built from box_, so box_ has to be
// constructed before them, and it is destroyed after them.
class E2eCauseLine : public ::testing::Test {
 protected:
  // The address part of a corbaloc reference ("127.0.0.1:PORT").
  static std::string AddressOf(const std::string& reference) {
    size_t host = reference.find('@') != std::string::npos
                      ? reference.find('@') + 1
                      : reference.find("::") + 2;
    return reference.substr(host, reference.rfind('/') - host);
  }

  Sandbox box_;
  Qsd qsd_{box_};
  std::string report_ = box_.Path("report.csv");
};

TEST_F(E2eCauseLine, EveryFailureNamesItsCauseWithNobodyListening) {
  const std::string fwIni = box_.install() + "/doradove/etc/vtnmfw.ini";
  // Nothing of the test listens on this port, so a reference to it is well formed but the
  // connection fails, which the run reports as TRANSIENT.
  const std::string port = std::to_string(UnusedPort());
  const std::string closed = "corbaloc::1.2@127.0.0.1:" + port + "/VtQS";
  // Started once and left up for all the cases; the loop changes the nodes and faults it serves
  // while it runs, and the reference stays the same.
  const std::string reference = qsd_.Start();
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::vector<std::string> args;
    int code;
    // The cause alone; the loop adds the "vtroster: error: " prefix and the line end.
    std::string err;
  };
  const std::string missingDir = box_.Path("missing/report.csv");
  // The expected texts are put together here, before any setUp has run, so they can hold only
  // paths and references already known at this point. The setUp lambdas capture by reference and
  // run later, one per iteration.
  const std::vector<Case> cases = {
      {"no registry file",
       [&] { box_.RemoveRegistry(); },
       {"-f", report_},
       4,
       "no domain name: registry file " + box_.registry() +
           " is missing (No such file or directory)."},
      {"no installation directory",
       [&] { box_.WriteRegistry({"\"DomainName\"=\"FW1\""}); },
       {"-f", report_},
       2,
       "CVtNMOrb::InitORB(vtroster) no installation directory: registry file " +
           box_.registry() + " has no value \"DM FullPathName\" in key " +
           kProductKeyName + "."},
      {"no framework ini",
       [&] { remove(fwIni.c_str()); },
       {"-f", report_},
       2,
       "CVtNMOrb::InitORB(vtroster) framework ini file " + fwIni +
           " is missing (No such file or directory)."},
      {"no QueryService",
       [&] { box_.WriteFwIni("[FW1]\r\nCallTimeout=1000\r\n"); },
       {"-f", report_},
       2,
       "CVtNMOrb::InitORB(vtroster) framework ini file " + fwIni +
           " has no QueryService key in section [FW1]."},
      {"service not running",
       [&] { box_.WriteFwDomain(closed, 2000); },
       {"-f", report_},
       2,
       "CVtRosterFw::Initialize() query service " + closed + " at 127.0.0.1:" +
           port + " not reached (eid=IDL:omg.org/CORBA/TRANSIENT:1.0)."},
      {"service down, trace directory missing",
       [&] {
         // The expected text is the same as in the case before: a trace that cannot be written
         // must neither replace the cause on standard error nor add a line to it.
         box_.WriteFwDomain(closed, 2000);
         box_.WriteTraceIni("original=1\r\nlevel=1\r\ndir=" +
                            box_.Path("no-such-dir") + "\r\n");
       },
       {"-f", report_},
       2,
       "CVtRosterFw::Initialize() query service " + closed + " at 127.0.0.1:" +
           port + " not reached (eid=IDL:omg.org/CORBA/TRANSIENT:1.0)."},
      {"node list above MaxMessageSize",
       [&] {
         // The 2000 identifiers of 13 characters, such as vtnode-000001, come to 26000 bytes
         // before any framing, well above the limit of 8192 set below.
         qsd_.Generate(2000);
         box_.WriteFwIni("[FW1]\r\nQueryService=" + reference +
                         "\r\nMaxMessageSize=8192\r\n");
       },
       {"-f", report_},
       2,
       "CVtRosterFw::GetAllNodeOidList: the node list answer was refused "
       "(MARSHAL); an answer larger than MaxMessageSize=8192 bytes is "
       "refused: raise MaxMessageSize in " +
           fwIni + "."},
      {"no node of the class",
       [&] { qsd_.OnlyFault("*enum*", "result-empty", "1"); },
       {"-f", report_},
       2,
       "CVtRosterFw::GetAllNodeOidList: the query service answered the node "
       "list with result 1 (no hit: no node of the class "
       "Vt_O:Vt_Mo:Vt_Node)."},
      {"node list refused",
       [&] { qsd_.OnlyFault("*enum*", "refused", "7:license-expired"); },
       {"-f", report_},
       2,
       "CVtRosterFw::GetAllNodeOidList: the node list query was refused by "
       "the service (7, license-expired)."},
      {"every node refused",
       [&] { qsd_.OnlyFault("*moid*", "refused", "9:no-rights-for-node"); },
       {"-f", report_},
       2,
       "none of the 3 nodes answered. The first, vtnode-000001: refused by "
       "the service (9, no-rights-for-node)."},
      {"report directory missing",
       [] {},
       {"-f", missingDir},
       4,
       "CVtRosterFileInfo::Write() report file " + missingDir +
           " not written: No such file or directory (errno 2)."},
      {"empty report name",
       [] {},
       {"-f", ""},
       4,
       "CVtRosterFileInfo::Write() the report file name is empty."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each iteration first restores a working setup, because the case before may have removed the
    // registry or the ini file, left 2000 nodes or set a fault.
    qsd_.Generate(3);
    box_.WriteRegistryDomain("FW1");
    box_.WriteFwDomain(reference, 10000);
    box_.WriteTraceIni("");
    qsd_.Edit({"--clear-faults"});
    // Has to follow the resets above, which would otherwise undo the damage this case needs.
    c.setUp();
    RunResult run = RunRoster(box_, c.args);
    EXPECT_EQ(c.code, run.code);
    // Standard output carries only the general message of the exit code: 4 goes with the system
    // error text, 2 with the framework error text.
    EXPECT_EQ(c.code == 4 ? kSystemError : kFrameworkError, run.out);
    // Compares the whole of standard error, so an additional line fails the case as much as a
    // wrong cause does.
    EXPECT_EQ("vtroster: error: " + c.err + "\n", run.err);
  }
  qsd_.Stop();
}

// The service goes away between two node queries: the run names the
// service that no longer answers.
TEST_F(E2eCauseLine, LostServiceNamesTheReferenceAndTheAddress) {
  box_.WriteTraceIni(FileModeTrace(1));
  qsd_.Generate(5);
  // Holds the second node's query open long enough for the service to be killed while the run
  // waits on it.
  qsd_.Edit({"--set-fault", "vtnode-000002", "delay", "60000"});
  const std::string reference = qsd_.Start();
  box_.WriteFwDomain(reference, 30000);
  // Started as a child process rather than through RunRoster, since the test has to act while the
  // run is still going.
  Child roster(RosterOptions(box_, {"-f", report_}));
  // Written right before the first node query.
  ASSERT_TRUE(WaitForText(TraceFile(box_), "session settings: ", 30000));
  // The awaited trace text comes before the first node query, so a kill at once could hit that
  // one. The pause lets the run get past node 1 and into the delayed query.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  qsd_.Kill();
  ASSERT_TRUE(roster.Wait(60000));
  // The exit status read next has a meaning only if the process ended by itself and not by a
  // signal.
  ASSERT_TRUE(WIFEXITED(roster.status()));
  EXPECT_EQ(2, WEXITSTATUS(roster.status()));
  EXPECT_EQ("vtroster: error: CVtRosterFw::GetNodeInfo() query service " +
                reference + " at " + AddressOf(reference) +
                " no longer answers.\n",
            ReadFile(box_.Path("roster.err")));
}

// A report that cannot be written ends the run before any node query
// reaches the service (where each would take a second): no node's query
// is traced at level 3.
TEST_F(E2eCauseLine, ReportThatCannotBeOpenedEndsTheRunBeforeTheQueries) {
  box_.WriteTraceIni(FileModeTrace(3));
  qsd_.Generate(20);
  box_.WriteFwDomain(qsd_.Start({"--latency", "1000"}), 30000);
  const std::string missing = box_.Path("missing/report.csv");
  struct Case {
    std::string path;
    std::string cause;
  };
  // Three ways to fail: a directory that does not exist (errno 2), a name refused without any
  // errno, and a path that exists but is itself a directory (errno 21).
  const std::vector<Case> cases = {
      {missing, "report file " + missing +
                    " not written: No such file or directory (errno 2)."},
      {"", "the report file name is empty."},
      {box_.root(), "report file " + box_.root() +
                        " not written: Is a directory (errno 21)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Without this, records of the previous case could remain in the file and the checks below
    // would not speak for this run alone.
    remove(TraceFile(box_).c_str());
    RunResult run = RunRoster(box_, {"-f", c.path});
    EXPECT_EQ(4, run.code);
    EXPECT_EQ(kSystemError, run.out);
    EXPECT_EQ("vtroster: error: CVtRosterFileInfo::Write() " + c.cause + "\n",
              run.err);
    std::vector<std::string> texts = TraceTexts(
        ParseTrace(ReadFile(TraceFile(box_))));
    for (const std::string& text : texts) {
      EXPECT_EQ(std::string::npos, text.find("_GetNodeInfo() MOID["))
          << "a node was queried: " << text;
    }
    // The records of a write that failed, as ever.
    EXPECT_TRUE(Has(texts, "ERROR: CVtRosterFileInfo::Write() " + c.cause));
    // Guards the two reads from the end: with fewer than two records, size() - 2 would wrap around
    // to a huge unsigned index.
    ASSERT_GE(texts.size(), 2u);
    // The order is fixed too: the failed write is the last record but one, and the caller's
    // summary closes the trace.
    EXPECT_EQ("ERROR:_VtRosterWriteNodeInfo() failed to write. filename=[" +
                  c.path + "]",
              texts[texts.size() - 2]);
    EXPECT_EQ("ERROR: _VtRosterWriteNodeInfo failed.", texts.back());
  }
  qsd_.Stop();
}

// The sample vtnm.ini as shipped, with original= set to mode.
std::string SampleTraceIni(const std::string& mode) {
  const char* source = std::getenv("VT_SOURCE_DIR");
  std::string ini = ReadFile(std::string(source ? source : ".") +
                             "/nmutil/samples/vtnm.ini");
  // The leading newline ties the match to the start of a line, so a mention of the setting inside
  // a comment line is not taken for it.
  size_t at = ini.find("\noriginal=0");
  if (at == std::string::npos) return "";
  // 11 is the length of the text searched for: the newline, the nine characters of "original=" and
  // the "0". What follows, line end included, stays as shipped.
  return ini.replace(at, 11, "\noriginal=" + mode);
}

// A large run traced with the shipped settings keeps a record at err of
// every node it skipped, each with its cause, and standard error lists
// them.
TEST_F(E2eCauseLine, ShippedSettingsNameEverySkippedNodeOfALargeRun) {
  const std::string fileMode = SampleTraceIni("1");
  // SampleTraceIni returns an empty string when the setting is not found; going on would run with
  // an empty ini instead of the shipped one.
  ASSERT_NE("", fileMode) << "no original=0 in the sample";
  qsd_.Generate(20000);
  // One fault of each kind, a CORBA system exception, a refusal by the service and a bad result
  // code, spread over the run so that early and late skips are both covered.
  qsd_.Edit({"--set-fault", "vtnode-004711", "system", "NO_PERMISSION",
             "--set-fault", "vtnode-012345", "refused", "9:no-rights-for-node",
             "--set-fault", "vtnode-019999", "result", "-1"});
  box_.WriteFwDomain(qsd_.Start(), 30000);
  const std::vector<std::string> records = {
      "ERROR: node vtnode-004711 skipped: NO_PERMISSION (minor 0).",
      "ERROR: node vtnode-012345 skipped: refused by the service (9, "
      "no-rights-for-node).",
      "ERROR: node vtnode-019999 skipped: framework result -1."};
  const std::string err =
      "vtroster: warning: 3 of 20000 nodes were skipped (see the trace)\n"
      "vtroster:   vtnode-004711: NO_PERMISSION (minor 0)\n"
      "vtroster:   vtnode-012345: refused by the service (9, "
      "no-rights-for-node)\n"
      "vtroster:   vtnode-019999: framework result -1\n";

  WriteFile(box_.traceIni(), fileMode);
  RunResult run = RunRoster(box_, {"-f", report_});
  // Skipped nodes do not fail the run: it still completes with code 0 and only warns.
  EXPECT_EQ(0, run.code);
  EXPECT_EQ(kCompleted, run.out);
  EXPECT_EQ(err, run.err);
  const std::string trace = TraceFile(box_);
  // The trace may have rolled over during the run, so the .bak file, named by swapping the
  // four-character extension, is read as well, and first, which keeps the older records ahead of
  // the newer.
  std::vector<std::string> texts = TraceTexts(ParseTrace(
      ReadFile(trace.substr(0, trace.size() - 4) + ".bak") + ReadFile(trace)));
  for (const std::string& record : records) {
    EXPECT_TRUE(Has(texts, record)) << record;
  }

  // Has to be bound before the run starts, as its path is handed to the run in the environment.
  vttrc::DatagramListener listener;
  ASSERT_TRUE(listener.ok());
  WriteFile(box_.traceIni(), SampleTraceIni("0"));
  // Read while the run goes: the socket's queue holds only a few.
  std::vector<std::string> got;
  std::atomic<bool> ended{false};
  // RunRoster blocks until the run ends, so a second thread empties the socket. The 100 timeout
  // lets it notice the end flag; after that it goes on until 300 pass without a datagram. The
  // vector needs no lock because this thread reads it only after the join.
  std::thread reader([&] {
    std::string d;
    while (!ended.load()) {
      if (listener.Receive(&d, 100)) got.push_back(d);
    }
    while (listener.Receive(&d, 300)) got.push_back(d);
  });
  run = RunRoster(box_, {"-f", report_},
                  {{"VTSUITE_TRACE_SOCKET", listener.path()}});
  // Set only once the run has returned, so whatever it sent is already queued when the reader
  // turns to its final drain.
  ended.store(true);
  reader.join();
  EXPECT_EQ(0, run.code);
  EXPECT_EQ(err, run.err);
  for (const std::string& record : records) {
    bool found = false;
    for (const std::string& g : got) {
      // A datagram has a header before the record, so only its end is compared. The size test
      // comes first because the subtraction would wrap for a shorter datagram.
      if (g.size() < record.size() ||
          g.compare(g.size() - record.size(), record.size(), record) != 0) {
        continue;
      }
      found = true;
      // rfind from position 0 returns 0 only if the datagram starts with the tag. The priority is
      // facility times 8 plus severity: 1 * 8 + 3 = 11.
      EXPECT_EQ(0u, g.rfind("<11>", 0)) << g;  // user.err
    }
    EXPECT_TRUE(found) << record;
  }
  qsd_.Stop();
}

}  // namespace
}  // namespace e2e
