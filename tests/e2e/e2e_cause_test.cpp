// Runs that fail leave a record that names their cause: the registry
// file's path and what is wrong with it, the framework ini's path and
// whether the file or the key is missing, the address of a service that
// cannot be reached, the report's errno text, the message size limit. The
// records of errors reach a syslog reader as errors.
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tracesvc/dgramlistener_testing.h"

namespace e2e {
namespace {

// The key as a line of a registry export, with brackets and line end. kProductKeyName is the same
// key as the error records quote it, so the two must change together.
const char kProductKey[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]\r\n";
const char kProductKeyName[] =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion";

// One datagram as a reader sees it: its priority and the record's text
// (without the thread id).
struct Datagram {
  std::string pri;
  std::string text;
};

// Every datagram the listener holds, waiting a little for the last ones.
std::vector<Datagram> Drain(vttrc::DatagramListener& listener) {
  // Receive is called until it gives nothing within its wait, so the list is in order of arrival
  // and a run that sent nothing gives an empty one.
  std::vector<Datagram> got;
  std::string d;
  while (listener.Receive(&d, 300)) {
    Datagram g;
    // "<11>..." gives "<11>". Without a '>' find returns npos, npos + 1 wraps to 0, and the
    // priority is empty.
    g.pri = d.substr(0, d.find('>') + 1);
    // The text starts after the first "): " that follows "]: ", so a later "): " inside the text
    // stays in it. If either mark is missing, the whole datagram is kept as the text and shows up
    // in a failure listing.
    size_t head = d.find("]: ");
    size_t tag = head == std::string::npos ? head : d.find("): ", head);
    g.text = tag == std::string::npos ? d : d.substr(tag + 3);
    // The thread id before every text.
    if (g.text.rfind("0x", 0) == 0) g.text.erase(0, g.text.find(' ') + 1);
    got.push_back(g);
  }
  return got;
}

// Compares the complete text, not a part of it. The result points into got, so it is valid while
// that vector lives unchanged; null means no such record.
const Datagram* FindText(const std::vector<Datagram>& got,
                         const std::string& text) {
  for (const Datagram& g : got) {
    if (g.text == text) return &g;
  }
  return nullptr;
}

// One record per line, for the message of a failed assertion.
std::string Listing(const std::vector<Datagram>& got) {
  std::string all;
  for (const Datagram& g : got) all += g.pri + g.text + "\n";
  return all;
}

class E2eCause : public ::testing::Test {
 protected:
  // A run whose records go to the listener (the registry may be broken, so
  // the trace ini cannot be relied on).
  RunResult RunToListener(const std::vector<std::string>& args) {
    return RunRoster(box_, args, {{"VTSUITE_TRACE_SOCKET", listener_.path()}});
  }
  // Reads the whole trace file of the sandbox, which is why tests with several runs remove that
  // file before each run.
  std::vector<std::string> FileTrace() const {
    return TraceTexts(ParseTrace(ReadFile(TraceFile(box_))));
  }

  // box_ must stay declared before report_, whose initializer calls box_.Path; members are
  // initialized in order of declaration.
  Sandbox box_;
  vttrc::DatagramListener listener_;
  std::string report_ = box_.Path("report.csv");
};

TEST_F(E2eCause, RegistryFaultNamesTheFileAndWhatIsWrong) {
  ASSERT_TRUE(listener_.ok());
  const std::string reg = box_.registry();
  // Present in the bodies that have the product key, so that the domain name is the one value at
  // fault there.
  const std::string install = "\"DM FullPathName\"=\"" + box_.install() + "\"";
  struct Case {
    const char* name;
    // What the registry path holds: a file's bytes, or (dir) a directory,
    // or (missing) nothing.
    std::string body;
    bool dir;
    bool missing;
    std::string cause;
  };
  const std::string prefix = "ERROR: no domain name: registry file " + reg;
  // The cases go one step deeper at a time: the file, its first line, the key, the value. Bodies
  // with either accepted header reach the later checks, and 300 bytes exceed the limit of 255 that
  // the record states.
  const std::vector<Case> cases = {
      {"missing", "", false, true,
       prefix + " is missing (No such file or directory)."},
      {"a directory", "", true, false,
       prefix + " cannot be read (Is a directory)."},
      {"empty", "", false, false,
       prefix + " is not a registry file (its first line is neither "
                "\"Windows Registry Editor Version 5.00\" nor \"REGEDIT4\")."},
      {"not an export", "[TRACE]\r\nlevel=3\r\n", false, false,
       prefix + " is not a registry file (its first line is neither "
                "\"Windows Registry Editor Version 5.00\" nor \"REGEDIT4\")."},
      {"no key",
       "Windows Registry Editor Version 5.00\r\n\r\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\"DomainName\"=\"FW1\"\r\n",
       false, false, prefix + " has no key " + kProductKeyName + "."},
      {"no value",
       std::string("Windows Registry Editor Version 5.00\r\n\r\n") +
           kProductKey + install + "\r\n",
       false, false,
       prefix + " has no value \"DomainName\" in key " + kProductKeyName + "."},
      {"empty value",
       std::string("REGEDIT4\r\n\r\n") + kProductKey + install +
           "\r\n\"DomainName\"=\"\"\r\n",
       false, false, prefix + ": value \"DomainName\" is empty."},
      {"too long",
       std::string("REGEDIT4\r\n\r\n") + kProductKey + install +
           "\r\n\"DomainName\"=\"" + std::string(300, 'd') + "\"\r\n",
       false, false,
       prefix + ": value \"DomainName\" is too long (300 bytes, at most 255)."},
  };
  WriteFile(report_, "earlier\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left, a file or an empty directory; otherwise mkdir would fail
    // on the existing path, and the missing case would find a file.
    remove(reg.c_str());
    rmdir(reg.c_str());
    if (c.dir) {
      ASSERT_EQ(0, mkdir(reg.c_str(), 0700));
    } else if (!c.missing) {
      WriteFile(reg, c.body);
    }
    RunResult run = RunToListener({"-f", report_});
    EXPECT_EQ(4, run.code);
    EXPECT_EQ(kSystemError, run.out);
    EXPECT_EQ("earlier\r\n", ReadFile(report_));
    std::vector<Datagram> got = Drain(listener_);
    const Datagram* cause = FindText(got, c.cause);
    ASSERT_NE(nullptr, cause) << Listing(got);
    // Syslog priority is facility times 8 plus severity: 11 is 1 * 8 + 3, a user-level error, and
    // 13 below is 1 * 8 + 5, a notice.
    EXPECT_EQ("<11>", cause->pri);
    ASSERT_FALSE(got.empty());
    // The general failure record comes last, after the one that names the cause.
    EXPECT_EQ("ERROR: NMregGetDomainName failed.", got.back().text);
    EXPECT_EQ("<11>", got.back().pri);
    EXPECT_EQ("<13>", got.front().pri) << got.front().text;  // the start
  }
  rmdir(reg.c_str());
}

TEST_F(E2eCause, FrameworkIniFaultNamesThePathAndTheFileOrTheKey) {
  box_.WriteTraceIni(FileModeTrace(1));
  const std::string ini = box_.install() + "/doradove/etc/vtnmfw.ini";
  struct Case {
    const char* name;
    const char* body;  // null: no file; "/": a directory
    std::string cause;
  };
  const std::string prefix =
      "ERROR: CVtNMOrb::InitORB(vtroster) framework ini file " + ini;
  // The third case has a QueryService key, but under FW2, so a key from another domain's section
  // must not be taken. The fourth shows that an empty value is reported like an absent key, even
  // when the section holds other keys.
  const std::vector<Case> cases = {
      {"missing", nullptr, prefix + " is missing (No such file or directory)."},
      {"a directory", "/", prefix + " cannot be read (Is a directory)."},
      {"no section", "[FW2]\r\nQueryService=corbaloc::127.0.0.1:1/VtQS\r\n",
       prefix + " has no QueryService key in section [FW1]."},
      {"empty key", "[FW1]\r\nQueryService=\r\nCallTimeout=1000\r\n",
       prefix + " has no QueryService key in section [FW1]."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    remove(ini.c_str());
    rmdir(ini.c_str());
    // The null test has to come first, because building a std::string from a null pointer is
    // undefined.
    if (c.body != nullptr && std::string(c.body) == "/") {
      ASSERT_EQ(0, mkdir(ini.c_str(), 0700));
    } else if (c.body != nullptr) {
      WriteFile(ini, c.body);
    }
    // Without this, a cause traced in an earlier case could satisfy the check for this one.
    remove(TraceFile(box_).c_str());
    RunResult run = RunRoster(box_, {"-f", report_});
    EXPECT_EQ(2, run.code);
    std::vector<std::string> texts = FileTrace();
    EXPECT_TRUE(Has(texts, c.cause)) << c.cause;
    // Stops the test here when nothing was traced, since back() on an empty vector is undefined.
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ("ERROR: CVtRosterFw::Initialize failed.", texts.back());
  }
  rmdir(ini.c_str());
}

TEST_F(E2eCause, MissingInstallationDirectoryNamesTheRegistryValue) {
  ASSERT_TRUE(listener_.ok());
  // The domain name is there, so the run gets past the registry lookup that ends with code 4 and
  // fails later, in InitORB, with code 2.
  box_.WriteRegistry({"\"DomainName\"=\"FW1\""});
  RunResult run = RunToListener({"-f", report_});
  EXPECT_EQ(2, run.code);
  std::vector<Datagram> got = Drain(listener_);
  const Datagram* cause = FindText(
      got,
      "ERROR: CVtNMOrb::InitORB(vtroster) no installation directory: "
      "registry file " +
          box_.registry() + " has no value \"DM FullPathName\" in key " +
          kProductKeyName + ".");
  ASSERT_NE(nullptr, cause) << Listing(got);
  EXPECT_EQ("<11>", cause->pri);
}

TEST_F(E2eCause, ClosedPortNamesTheReferenceAndTheAddress) {
  box_.WriteTraceIni(FileModeTrace(1));
  const std::string port = std::to_string(UnusedPort());
  // The record must repeat the reference as configured, with "1.2@" when it has it, while the
  // address after "at" is the bare host and port in both cases.
  for (const std::string& reference :
       {"corbaloc::127.0.0.1:" + port + "/VtQS",
        "corbaloc::1.2@127.0.0.1:" + port + "/VtQS"}) {
    SCOPED_TRACE(reference);
    box_.WriteFwDomain(reference, 2000);
    remove(TraceFile(box_).c_str());
    RunResult run = RunRoster(box_, {"-f", report_});
    EXPECT_EQ(2, run.code);
    std::vector<std::string> texts = FileTrace();
    EXPECT_TRUE(Has(texts, "ERROR: CVtRosterFw::Initialize() query service " +
                               reference + " at 127.0.0.1:" + port +
                               " not reached "
                               "(eid=IDL:omg.org/CORBA/TRANSIENT:1.0)."))
        << ::testing::PrintToString(texts);
    EXPECT_EQ("ERROR: CVtRosterFw::Initialize failed.", texts.back());
  }
}

// A server that answers, but not as the query service: the session is
// refused, and the record says by which reference and address.
TEST_F(E2eCause, RefusedSessionNamesTheReferenceAndTheAddress) {
  box_.WriteTraceIni(FileModeTrace(1));
  Qsd qsd(box_);
  // The nodes must exist before Start, whose reference is then altered below.
  qsd.Generate(1);
  std::string reference = qsd.Start();
  const size_t host = reference.find('@') != std::string::npos
                          ? reference.find('@') + 1
                          : reference.find("::") + 2;
  const std::string address = reference.substr(host,
                                               reference.rfind('/') - host);
  // Changes just the object key: the connection succeeds, but the server has no such object, which
  // separates this record from the "not reached" one.
  reference = reference.substr(0, reference.rfind('/')) + "/NotTheService";
  box_.WriteFwDomain(reference, 5000);
  RunResult run = RunRoster(box_, {"-f", report_});
  EXPECT_EQ(2, run.code);
  std::vector<std::string> texts = FileTrace();
  EXPECT_TRUE(Has(texts, "ERROR: CVtRosterFw::Initialize() query service " +
                             reference + " at " + address +
                             " did not open a session."))
      << ::testing::PrintToString(texts);
  EXPECT_EQ("ERROR: CVtRosterFw::Initialize failed.", texts.back());
  qsd.Stop();
}

TEST_F(E2eCause, ReportErrorNamesThePathAndTheErrnoText) {
  box_.WriteTraceIni(FileModeTrace(1));
  Qsd qsd(box_);
  // A working service with nodes lets the run get as far as the report, so the exit code is 4 and
  // not the 2 of a framework failure.
  qsd.Generate(2);
  box_.WriteFwDomain(qsd.Start(), 10000);
  struct Case {
    std::string path;
    std::string cause;
  };
  const std::string missing = box_.Path("missing/report.csv");
  // An empty name is reported without an errno. The numbers are Linux's: EISDIR 21, ENOENT 2,
  // ENOSPC 28. /dev/full can be opened but refuses the data written to it, so it covers a failure
  // after a successful open.
  const std::vector<Case> cases = {
      {"", "ERROR: CVtRosterFileInfo::Write() the report file name is empty."},
      {box_.root(), "ERROR: CVtRosterFileInfo::Write() report file " +
                        box_.root() +
                        " not written: Is a directory (errno 21)."},
      {missing, "ERROR: CVtRosterFileInfo::Write() report file " + missing +
                    " not written: No such file or directory (errno 2)."},
      {"/dev/full",
       "ERROR: CVtRosterFileInfo::Write() report file /dev/full not "
       "written: No space left on device (errno 28)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    remove(TraceFile(box_).c_str());
    RunResult run = RunRoster(box_, {"-f", c.path});
    EXPECT_EQ(4, run.code);
    std::vector<std::string> texts = FileTrace();
    EXPECT_TRUE(Has(texts, c.cause)) << ::testing::PrintToString(texts);
    EXPECT_EQ("ERROR: _VtRosterWriteNodeInfo failed.", texts.back());
  }
  qsd.Stop();
}

TEST_F(E2eCause, NodeListAboveMaxMessageSizeSaysWhatToRaise) {
  box_.WriteTraceIni(FileModeTrace(1));
  Qsd qsd(box_);
  // Enough nodes to pass the limit set below: at 17 bytes a node the list is already 34000 bytes,
  // above 32768.
  qsd.Generate(2000);
  const std::string reference = qsd.Start();
  // Written as a whole ini because the limit needs its own line; the reference is known once the
  // service has started.
  ASSERT_TRUE(box_.WriteFwIni("[FW1]\r\nQueryService=" + reference +
                              "\r\nCallTimeout=10000\r\n"
                              "MaxMessageSize=32768\r\n"));
  RunResult run = RunRoster(box_, {"-f", report_});
  EXPECT_EQ(2, run.code);
  std::vector<std::string> texts = FileTrace();
  EXPECT_TRUE(Has(texts,
                  "ERROR: CVtRosterFw::GetAllNodeOidList: the node list "
                  "answer was refused (MARSHAL); an answer larger than "
                  "MaxMessageSize=32768 bytes is refused: raise "
                  "MaxMessageSize in " +
                      box_.install() + "/doradove/etc/vtnmfw.ini."))
      << ::testing::PrintToString(texts);
  EXPECT_EQ("ERROR: GetAllNodeOidList.", texts.back());
  qsd.Stop();
}

// A trace listener that stops reading: 300 failing nodes at level 1 cost
// the run about one send timeout more than a run without it, not one per
// record.
TEST_F(E2eCause, StuckTraceListenerCostsTheRunOneSendTimeout) {
  ASSERT_TRUE(listener_.ok());
  box_.WriteTraceIni("original=0\r\n");
  Qsd qsd(box_);
  // One node more than gets a fault below, so the run still has a node that can answer and is
  // expected to end with code 0.
  qsd.Generate(301);
  std::vector<std::string> faults;
  for (int i = 1; i <= 300; ++i) {
    char oid[32];
    // Zero-padded to six digits to match the service's identifiers: 7 gives "vtnode-000007", 13
    // characters and the terminator in a buffer of 32.
    snprintf(oid, sizeof oid, "vtnode-%06d", i);
    faults.insert(faults.end(),
                  {"--set-fault", oid, "system", "NO_PERMISSION"});
  }
  // All faults go in with a single call, before the service starts.
  qsd.Edit(faults);
  box_.WriteFwDomain(qsd.Start(), 10000);
  // Measures the whole run, process start included, on a clock that does not jump when the system
  // time is set. Both runs pass through here and differ just in the socket path.
  auto timed = [&](const std::string& socket, RunResult* run) {
    auto start = std::chrono::steady_clock::now();
    *run = RunRoster(box_, {"-f", report_}, {{"VTSUITE_TRACE_SOCKET", socket}});
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - start)
        .count();
  };
  RunResult plain;
  // The baseline: nothing listens at this path, so no send can wait for a slow reader.
  long long plainMs = timed(box_.Path("nobody.sock"), &plain);
  RunResult stuck;
  // The listener is bound but not read until Drain below, so its queue fills up while the run is
  // still tracing.
  long long stuckMs = timed(listener_.path(), &stuck);
  ASSERT_EQ(0, plain.code);
  EXPECT_EQ(0, stuck.code);
  // A stuck listener must not change what the user is told about skipped nodes.
  EXPECT_EQ(plain.err, stuck.err);
  // Before, each of the ~900 records waited out the send timeout (about
  // 45 s in all); a generous margin keeps a loaded machine from failing.
  EXPECT_LT(stuckMs, plainMs + 3000) << plainMs << " ms without a listener";
  // Reading starts after the timing is done. Finding the start record first proves that the run
  // really sent to this listener, without which the time limit would show nothing.
  std::vector<Datagram> got = Drain(listener_);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ("****[START]:vtroster called.****", got.front().text);
  qsd.Stop();
}

}  // namespace
}  // namespace e2e
