// CVtNMOrb over a real ORB against the scripted query service in a child
// process, the error record, and the test seam.
#include "fwlib/vtnmorb.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fwlib/fakevtqs.h"
#include "fwlib/fwtestinstall.h"
#include "trace/nmtrc_recorder.h"
#include "fwlib/testqsdprocess.h"
#include "fwlib/vtnmorb_testing.h"
#include "fwlib/vtorbabandon.h"
#include "fwlib/vtorbbound.h"
#include "fwlib/vtorbexc.h"
#include "nmutil/nmreg_testing.h"
#include "nmutil/nmregruncontext.h"
#include "platform/runcontext.h"

namespace {

// Opens the protected parts for the tests.
class OrbClient : public CVtNMOrb {
 public:
  // The trace channel is 4, the one HasErrorRecord looks for; another number here would hide the
  // client's failure records from it.
  OrbClient() : CVtNMOrb(4) {}
  // Runs InitORB without an environment and without an ORB, so a session over the ORB starts one
  // of its own. The default services value 2 is VTNMORB_SERVICE_QS, and progress and detail
  // records go to levels 2 and 3, which keeps them apart from the failures at level 1.
  int Open(const char* domain, char** argv = nullptr, int argc = 0,
           unsigned short services = 2) {
    return InitORB(argc, argv, services, domain, nullptr, nullptr, "vtroster",
                   "vtroster", 2, 3);
  }
  VTQS* Service() const { return m_pVTQS; }
  void Term() { _Term(); }
  void QSError(const VtFwqs::VtErrorInfoList* e, unsigned long line) {
    _SetQSError(e, line);
  }
  void OrbExcept(const CORBA::Exception& e, uint32_t kind, unsigned long l) {
    _SetORBExcept(e, kind, l);
  }
  void Error(uint32_t kind, uint32_t a, uint32_t b) { _SetError(kind, a, b); }
  // 0 gives the error code, 1 the detail and any other index the extra number.
  uint32_t Triple(int i) const {
    return i == 0 ? m_ulErrorCode : i == 1 ? m_ulErrorDetail : m_ulErrorExtra;
  }

  // One GetMo_Moid asking for the three node properties; the answer's
  // lists are freed here, the first object's values returned.
  CORBA::Long Query(const char* moid, std::vector<std::string>* values) {
    VtFwqs::VtPropertyList props;
    const CORBA::Long ids[] = {1500053, 100020003, -1500055};
    props.length(3);
    for (CORBA::ULong i = 0; i < 3; ++i) {
      // The tests compare the returned values by position, so the order of ids has to stay in step
      // with their expected lists.
      props[i].lFlag = -1;
      props[i].lPropId = ids[i];
      props[i].strValue = "";
    }
    // Both lists start as null because the service may leave either one unset. A call that throws
    // touches neither, so nothing is left to free when the exception skips the deletes below.
    VtFwqs::VtObjectList* objects = nullptr;
    VtFwqs::VtErrorInfoList* errors = nullptr;
    CORBA::Long rc = m_pVTQS->GetMo_Moid("", moid, props, objects, errors,
                                         m_pEnv);
    // With no hit there is no object to read and the caller's vector stays as it was. Callers
    // interested only in the result code pass null for values.
    if (values && objects && objects->length() > 0) {
      const VtFwqs::VtPropertyList& got = (*objects)[0].props;
      for (CORBA::ULong i = 0; i < got.length(); ++i)
        values->push_back(static_cast<const char*>(got[i].strValue));
    }
    // The strings were copied into values above, so the lists can go now. Either may still be
    // null, which om_delete accepts.
    om_delete(objects);
    om_delete(errors);
    return rc;
  }

  // One GetMo_Mo with an empty scope and depth 1 for the node class. Only the number of objects is
  // kept: 0 when no list came back, and count is left unwritten when the call throws.
  CORBA::Long Enumerate(CORBA::ULong* count) {
    VtFwqs::VtObject tmpl;
    tmpl.strMoid = "";
    tmpl.strParent = "";
    tmpl.strClass = "Vt_O:Vt_Mo:Vt_Node";
    VtFwqs::VtPropertyList props;
    VtFwqs::VtObjectList* objects = nullptr;
    VtFwqs::VtErrorInfoList* errors = nullptr;
    CORBA::Long rc = m_pVTQS->GetMo_Mo("", 1, tmpl, props, "AND", objects,
                                       errors, m_pEnv);
    *count = objects ? objects->length() : 0;
    // The length has been read by now; objects must not be used after this.
    om_delete(objects);
    om_delete(errors);
    return rc;
  }
};

// True when a failure record of the client contains part. Level, channel and source file must
// match as well, so a record from another module or a progress record with the same words does not
// count.
bool HasErrorRecord(const std::string& part) {
  for (const TrcRecord& r : TrcRecords())
    if (r.level == 1 && r.channel == 4 && r.file == ".\\vtnmorb" &&
        r.text.find(part) != std::string::npos)
      return true;
  return false;
}

// Fixture for sessions over a real ORB: a test starts the service process, writes its reference
// into the framework ini and only then opens a client. Clients are locals of the test bodies, so
// they end their sessions before the members here are destroyed.
class OrbSessionTest : public ::testing::Test {
 protected:
  // HasErrorRecord searches whatever has been recorded, so records of an earlier test have to be
  // gone first.
  void SetUp() override { TrcRecorderClear(); }
  // Returns void because gtest's fatal assertions can only be used in such a function.
  void StartQsd(std::vector<std::string> args = ScriptedQsdArgs()) {
    ASSERT_TRUE(qsd_.Start(VT_QSD, args));
  }
  void WriteDomain(const std::string& reference,
                   const std::string& extra = "") {
    // Domain FW1 is the one the tests open. The loops call this again for each case, before the
    // client of that case reads the ini.
    install_.WriteFwIni(FwTestInstall::Section("FW1", reference, extra));
  }

  FwTestInstall install_;
  TestQsdProcess qsd_;
};

TEST_F(OrbSessionTest, OpensByCorbalocOrIorAndQueries) {
  StartQsd();
  for (const std::string& reference : {qsd_.Corbaloc(), qsd_.ior()}) {
    WriteDomain(reference);
    // A new client per reference: its destructor destroys the ORB at the end of the pass, so the
    // second form of reference is resolved by a fresh ORB and not over the first session.
    OrbClient client;
    ASSERT_EQ(1, client.Open("FW1")) << reference;
    std::vector<std::string> values;
    EXPECT_EQ(0, client.Query("n1", &values));
    EXPECT_EQ((std::vector<std::string>{"name:n1", "7", "addr:n1"}), values);
    std::vector<std::string> none;
    // Result 1 is VTQS_RC_NO_HIT, an ordinary answer and not an exception.
    EXPECT_EQ(1, client.Query("nohit1", &none));
    EXPECT_TRUE(none.empty());
    CORBA::ULong count = 0;
    EXPECT_EQ(0, client.Enumerate(&count));
    EXPECT_EQ(3u, count);
  }
}

// Command-line words never reach ORB_init: an unknown -ORB option would
// make it fail, a tiny giopMaxMsgSize would break the large answer.
TEST_F(OrbSessionTest, CommandLineNeverBecomesOrbOptions) {
  StartQsd({"--generate", "60000"});
  WriteDomain(qsd_.Corbaloc());
  std::string words[] = {"vtroster",           "-f",  "-ORBnoSuchOption", "1",
                         "-ORBgiopMaxMsgSize", "4096"};
  // argv needs writable char pointers, so they point into the strings' own buffers; words must
  // therefore outlive the call. The count passed below is 6 and leaves out the closing null.
  char* argv[] = {&words[0][0], &words[1][0], &words[2][0], &words[3][0],
                  &words[4][0], &words[5][0], nullptr};
  OrbClient client;
  ASSERT_EQ(1, client.Open("FW1", argv, 6));
  CORBA::ULong count = 0;
  // Opening alone would not show a reduced message limit. Only this large answer would fail if the
  // 4096 from the command line had taken effect.
  EXPECT_EQ(0, client.Enumerate(&count));
  EXPECT_EQ(60000u, count);
}

// The answer for 60000 nodes is larger than omniORB's own 2 MiB limit: the
// default MaxMessageSize carries it, a smaller configured one refuses it.
TEST_F(OrbSessionTest, MaxMessageSizeComesFromTheIni) {
  StartQsd({"--generate", "60000"});
  // Missing and 0 both select the default of 268435456 bytes. 1048576 is 1 MiB, which is less than
  // the answer needs.
  struct Case {
    const char* extra;
    bool fits;
  } cases[] = {{"", true},
               {"MaxMessageSize=0\r\n", true},
               {"MaxMessageSize=1048576\r\n", false}};
  for (const Case& c : cases) {
    WriteDomain(qsd_.Corbaloc(), c.extra);
    OrbClient client;
    // Opening succeeds with the small limit too, since its messages are short; the limit shows
    // only when the large answer arrives.
    ASSERT_EQ(1, client.Open("FW1")) << c.extra;
    CORBA::ULong count = 0;
    if (c.fits) {
      EXPECT_EQ(0, client.Enumerate(&count)) << c.extra;
      EXPECT_EQ(60000u, count);
    } else {
      EXPECT_THROW(client.Enumerate(&count), CORBA::SystemException) << c.extra;
    }
  }
}

// The servant sleeps an hour: only the call timeout can end the call.
// QueryWindow is read like the other numbers of the section: what is not
// a number, 0, negative or missing means 1; above 128 means 128.
TEST_F(OrbSessionTest, QueryWindowComesFromTheIniAndIsClamped) {
  StartQsd();
  struct Case {
    const char* extra;
    unsigned int window;
  };
  // Leading digits count, so 12abc gives 12. 128 is the largest value kept as it is, and 129 is
  // the first one cut to it.
  const Case cases[] = {
      {"", 1},
      {"QueryWindow=abc\r\n", 1},
      {"QueryWindow=0\r\n", 1},
      {"QueryWindow=-3\r\n", 1},
      {"QueryWindow=\r\n", 1},
      {"QueryWindow=8\r\n", 8},
      {"QueryWindow=12abc\r\n", 12},
      {"QueryWindow=128\r\n", 128},
      {"QueryWindow=129\r\n", 128},
      {"QueryWindow=100000\r\n", 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    WriteDomain(qsd_.Corbaloc(), c.extra);
    OrbClient client;
    // Before the first InitORB the window is 1, so the values checked after Open come from the
    // session.
    EXPECT_EQ(1u, client.GetQueryWindow());
    // A malformed or oversized number does not make the session fail; it is replaced by a usable
    // one.
    ASSERT_EQ(1, client.Open("FW1"));
    EXPECT_EQ(c.window, client.GetQueryWindow());
  }
}

TEST_F(OrbSessionTest, HungServiceFailsWithinCallTimeout) {
  // 3600000 is the sleep in milliseconds, one hour, against a CallTimeout of 300 ms.
  StartQsd(ScriptedQsdArgs(3, 3600000));
  WriteDomain(qsd_.Corbaloc(), "CallTimeout=300\r\n");
  OrbClient client;
  // Opening works although the service can hang, because only the moids starting with hang make it
  // sleep.
  ASSERT_EQ(1, client.Open("FW1"));
  try {
    client.Query("hang1", nullptr);
    FAIL() << "a hung call returned";
  } catch (const CORBA::SystemException& e) {
    // Past CallTimeout a call raises CORBA::TIMEOUT, so this predicate has to count a timeout as a
    // lost connection.
    EXPECT_TRUE(VtOrbIsConnectionLoss(e)) << VtOrbExceptionId(e);
  }
  // The session is still usable for a service that answers.
  EXPECT_EQ(0, client.Query("n2", nullptr));
}

TEST_F(OrbSessionTest, ExceptionsOfTheServicePassThrough) {
  StartQsd();
  WriteDomain(qsd_.Corbaloc());
  OrbClient client;
  ASSERT_EQ(1, client.Open("FW1"));
  // A user exception declared by the service arrives with its own type, and a system exception
  // raised by the servant does too.
  EXPECT_THROW(client.Query("refuse1", nullptr), VtFwqs::VtQSRefused);
  EXPECT_THROW(client.Query("badparam1", nullptr), CORBA::BAD_PARAM);
  // A framework error is a return value, not an exception: -3 comes back unchanged.
  EXPECT_EQ(-3, client.Query("rc=-3", nullptr));
  try {
    // This query ends the server process, so it has to stay the last one of the test.
    client.Query("die1", nullptr);
    FAIL() << "the server died but the call returned";
  } catch (const CORBA::SystemException& e) {
    EXPECT_TRUE(VtOrbIsConnectionLoss(e)) << VtOrbExceptionId(e);
  }
}

// A system exception that the service raised arrives in a reply; one the
// client's ORB raised itself (a lost connection) and every other outcome
// do not.
TEST_F(OrbSessionTest, OnlyAServicesSystemExceptionCameInAReply) {
  StartQsd();
  WriteDomain(qsd_.Corbaloc());
  OrbClient client;
  ASSERT_EQ(1, client.Open("FW1"));
  struct Case {
    const char* moid;
    bool inReply;
  };
  // Cases that expect true alternate with cases that expect false, so an answer left over from the
  // previous call would be noticed. For example, n1 succeeds right after badparam1 and must give
  // false. die1 comes last because it ends the server.
  for (const Case& c :
       {Case{"badparam1", true}, Case{"n1", false}, Case{"badparam2", true},
        Case{"refuse1", false}, Case{"badparam3", true}, Case{"die1", false}}) {
    SCOPED_TRACE(c.moid);
    try {
      // The outcome itself does not matter here; exceptions are dropped so that the reply state
      // can be read after every kind of call.
      client.Query(c.moid, nullptr);
    } catch (const CORBA::Exception&) {
    }
    EXPECT_EQ(c.inReply, VtOrbReplyCarriedSystemException());
  }
}

// A call waiting on a hung service, abandoned from another thread: it ends
// at once instead of at its deadline, and so does the next one the thread
// tries.
TEST_F(OrbSessionTest, AbandonedCallsEndAtOnce) {
  StartQsd(ScriptedQsdArgs(3, 3600000));
  // A minute of CallTimeout is far above the 5 seconds allowed below, so a call that merely ran
  // into its deadline would fail the test.
  WriteDomain(qsd_.Corbaloc(), "CallTimeout=60000\r\n");
  OrbClient client;
  ASSERT_EQ(1, client.Open("FW1"));
  std::atomic<bool> abandon{false};
  std::atomic<bool> started{false};
  std::string first;
  std::string second;
  std::thread caller([&] {
    // Ties the flag to the calls of this thread while the scope lives. It is created inside the
    // thread because the state belongs to the thread that makes the calls.
    VtOrbAbandonable scope(&abandon);
    // The first call is cut off while it waits; the second starts when the flag is already set.
    for (std::string* outcome : {&first, &second}) {
      started = true;
      try {
        client.Query("hang1", nullptr);
        *outcome = "answered";
      } catch (const CORBA::SystemException& e) {
        *outcome = VtOrbExceptionId(e);
      }
    }
  });
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // started is set just before the call, so this pause gives the request time to reach the service
  // and the call time to block on the answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  // The flag must be set before the connections are shut down. Otherwise the thread could leave
  // the first call, find the flag still false and wait on the hung service again in the second.
  abandon = true;
  EXPECT_GE(VtOrbShutDownConnections(), 1);
  // first and second are written by the thread without a lock, so they may be read only after the
  // join.
  caller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The two calls end differently: the waiting one loses its connection under it, while the next
  // one is refused as if its time had run out.
  EXPECT_EQ("IDL:omg.org/CORBA/COMM_FAILURE:1.0", first);
  EXPECT_EQ("IDL:omg.org/CORBA/TIMEOUT:1.0", second);
  // This thread never opened an abandonable scope, so the flag set for the other thread does not
  // apply to it.
  EXPECT_FALSE(VtOrbThreadAbandoned());
}

namespace {

// Both ends of a TCP connection over the loopback: {client, accepted}.
std::pair<int, int> LoopbackConnection() {
  // Returns {-1, -1} when the listener or the connect fails. On success the caller owns both
  // descriptors and closes them.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is still 0, so bind lets the system choose a free one; getsockname then
  // writes the chosen port into addr for the connect below.
  if (listener < 0 ||
      bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return {-1, -1};
  }
  int client = socket(AF_INET, SOCK_STREAM, 0);
  // One thread can connect before it accepts, because the kernel completes the handshake for a
  // listening socket and queues the connection.
  if (connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return {-1, -1};
  }
  int accepted = accept(listener, nullptr, nullptr);
  // The accepted connection does not depend on the listener, which is no longer needed.
  close(listener);
  return {client, accepted};
}

}  // namespace

// A TCP connection that the process was started with as a standard
// descriptor (a console on a socket) still carries the console line after
// the calls were abandoned; any other connection is shut down.
TEST(OrbAbandon, ShutDownLeavesTheStandardDescriptorsAlone) {
  std::pair<int, int> handed = LoopbackConnection();
  std::pair<int, int> other = LoopbackConnection();
  ASSERT_GE(handed.first, 0);
  ASSERT_GE(other.first, 0);
  // The child holds the client ends, the handed one at standard input
  // alone, as a process started on it would; this process the peers.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit only, so it never runs the rest of the tests or the parent's
  // exit handlers. Its status tells which step failed: 2 for dup2, 3 for the number of connections
  // shut down, 4 for the send.
  if (child == 0) {
    // Both peer ends are connected TCP sockets as well; closing them here leaves other as the one
    // connection of this test to be shut down.
    close(handed.second);
    close(other.second);
    if (dup2(handed.first, STDIN_FILENO) != STDIN_FILENO) _exit(2);
    // The handed connection must be reachable through standard input alone. A second descriptor
    // above the standard ones would make it look like any other connection, and a shutdown through
    // it would end standard input too.
    close(handed.first);
    if (VtOrbShutDownConnections() != 1) _exit(3);
    // MSG_NOSIGNAL turns a write to a connection that was shut down into an error, so the child
    // reports status 4 and is not killed by SIGPIPE.
    if (send(STDIN_FILENO, "x", 1, MSG_NOSIGNAL) != 1) _exit(4);
    _exit(0);
  }
  // The child has its own copies of these ends; closing them here leaves it as their only holder.
  close(handed.first);
  close(other.first);
  int status = -1;
  // Waiting first means the byte has been sent before the read below, which does not block.
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  // The byte came through the handed connection; the other one ended
  // while its descriptor was still open in the child.
  char c = 0;
  EXPECT_EQ(1, recv(handed.second, &c, 1, MSG_DONTWAIT));
  close(handed.second);
  close(other.second);
}

TEST_F(OrbSessionTest, UnreachableServiceFailsWithSystemException) {
  StartQsd();
  // Taken while the service still runs, so the reference is well formed and only the connection
  // can fail.
  std::string reference = qsd_.Corbaloc();
  qsd_.Stop();  // nothing listens on the port any more
  WriteDomain(reference, "CallTimeout=2000\r\n");
  OrbClient client;
  // Opening may fail in either of two ways, by returning 0 or by throwing a connection loss. In
  // both cases no service may stay bound.
  try {
    int rc = client.Open("FW1");
    EXPECT_EQ(0, rc);
  } catch (const CORBA::SystemException& e) {
    EXPECT_TRUE(VtOrbIsConnectionLoss(e)) << VtOrbExceptionId(e);
  }
  EXPECT_EQ(nullptr, client.Service());
}

TEST_F(OrbSessionTest, ConfigurationFaultsFailWithErrorRecord) {
  StartQsd();
  const std::string good = FwTestInstall::Section("FW1", qsd_.Corbaloc());
  // Right host and port with an unknown object key: the service is reached and the failure comes
  // from the check that the object exists.
  const std::string unknownKey = "corbaloc::127.0.0.1:" +
                                 std::to_string(qsd_.port()) + "/NoSuchKey";
  // Services 1 lacks the query service bit; 3 is 2 plus 1, so it has that bit and still fails for
  // the unsupported one. The malformed references fail when they are parsed, and the record names
  // the reference as it was read.
  struct Case {
    std::string ini;
    const char* domain;
    unsigned short services;
    const char* record;
  } cases[] = {
      {good, "FW2", 2, "no QueryService for domain FW2"},
      {FwTestInstall::Section("FW1", ""), "FW1", 2, "no QueryService"},
      {"[FW1]\r\nCallTimeout=100\r\n", "FW1", 2, "no QueryService"},
      {good, nullptr, 2, "no domain name"},
      {good, "", 2, "no domain name"},
      {good, "FW1", 1, "unsupported services(0x1)"},
      {good, "FW1", 3, "unsupported services(0x3)"},
      {FwTestInstall::Section("FW1", unknownKey), "FW1", 2, "does not exist"},
      {FwTestInstall::Section("FW1", "corbaloc::127.0.0.1:x/VtQS"), "FW1", 2,
       "bad QueryService reference corbaloc::127.0.0.1:x/VtQS(eid=IDL:omg.org/"
       "CORBA/BAD_PARAM:1.0)"},
      {FwTestInstall::Section("FW1", "IOR:zz"), "FW1", 2,
       "bad QueryService reference IOR:zz"},
  };
  for (const Case& c : cases) {
    // Several cases expect similar words, such as no QueryService, so a record kept from the
    // previous case could satisfy the next.
    TrcRecorderClear();
    install_.WriteFwIni(c.ini);
    OrbClient client;
    EXPECT_EQ(0, client.Open(c.domain, nullptr, 0, c.services)) << c.record;
    EXPECT_EQ(nullptr, client.Service());
    EXPECT_TRUE(HasErrorRecord(c.record)) << c.record;
  }
}

TEST_F(OrbSessionTest, NoInstallationOrNoIniFails) {
  OrbClient client;
  EXPECT_EQ(0, client.Open("FW1"));  // no ini file written
  EXPECT_TRUE(HasErrorRecord("no QueryService for domain FW1"));
  // From here the registry path names a file that does not exist, so the location of the ini
  // itself cannot be found. The first half had a location but no file there, which gives the other
  // record.
  setenv("VTSUITE_REGISTRY", (install_.root() + "/missing.reg").c_str(), 1);
  // Entered after the variable has changed, so that the second Open looks the installation up
  // again and does not reuse what the first one found.
  vtplat::ScopedRun<NMregRunContext> freshCaches;
  TrcRecorderClear();
  EXPECT_EQ(0, client.Open("FW1"));
  EXPECT_TRUE(HasErrorRecord("framework ini not found"));
}

// Covers each way a session can be replaced: opening over an open one, ending it twice and opening
// again after the end.
TEST_F(OrbSessionTest, ReopenAndTermAreSafe) {
  StartQsd();
  WriteDomain(qsd_.Corbaloc());
  OrbClient client;
  ASSERT_EQ(1, client.Open("FW1"));
  ASSERT_EQ(1, client.Open("FW1"));  // same ORB, fresh reference
  EXPECT_EQ(0, client.Query("n1", nullptr));
  client.Term();
  // The first call has already released the service and destroyed the ORB; the second must find
  // nothing left to release.
  client.Term();
  EXPECT_EQ(nullptr, client.Service());
  ASSERT_EQ(1, client.Open("FW1"));  // a new ORB after destroy()
  EXPECT_EQ(0, client.Query("n3", nullptr));
}

// A global client whose session was open at exit ends the process cleanly
// (exit status 0, no signal, no hang).
TEST_F(OrbSessionTest, GlobalClientEndsTheSessionAtExit) {
  // The client under test is a global of a separate program, because what happens at exit can only
  // be observed from outside the process.
  StartQsd();
  struct Case {
    const char* domain;
    const char* output;
  } cases[] = {{"FW1", "PROBE init=1 rc=0\n"},
               {"FW9", "PROBE init=0 rc=-100\n"}};
  // Only FW1 gets a section, so the probe run with FW9 covers the exit of a client that never
  // opened a session.
  WriteDomain(qsd_.Corbaloc());
  for (const Case& c : cases) {
    int status = -1;
    std::string output;
    ASSERT_TRUE(
        RunTestProcess(VT_EXITPROBE, {c.domain, "n1"}, 60000, &status, &output))
        << "the probe hung";
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(c.output, output);
  }
}

TEST(CVtNMOrbErrorTest, RecordsQueryServiceErrors) {
  OrbClient client;
  VtFwqs::VtErrorInfoList errors;
  errors.length(2);
  errors[0].ulCode = 11;
  errors[0].ulDetail = 22;
  errors[0].ulExtra = 33;
  errors[0].strText = "first";
  errors[1].ulCode = 99;
  errors[1].strText = "second";
  // Only the first entry feeds the record; the code 99 and the text of the second must not appear.
  client.QSError(&errors, 120);
  EXPECT_EQ(VTNMORB_ERR_QS, client.GetErrorKind());
  EXPECT_EQ(120u, client.GetErrorLine());
  EXPECT_EQ(11u, client.Triple(0));
  EXPECT_EQ(22u, client.Triple(1));
  EXPECT_EQ(33u, client.Triple(2));
  EXPECT_EQ("first", client.GetErrorText());

  VtFwqs::VtErrorInfoList empty;
  const VtFwqs::VtErrorInfoList* noneOrEmpty[] = {&empty, nullptr};
  for (const VtFwqs::VtErrorInfoList* list : noneOrEmpty) {
    // Fills the record with real values before each empty or null list, so the zeros and the empty
    // text below show that the old error was cleared and not merely absent.
    client.QSError(&errors, 1);
    client.QSError(list, 7);
    EXPECT_EQ(0u, client.Triple(0));
    EXPECT_EQ(0u, client.Triple(1));
    EXPECT_EQ(0u, client.Triple(2));
    EXPECT_EQ(7u, client.GetErrorLine());
    EXPECT_EQ("", client.GetErrorText());
  }
}

TEST(CVtNMOrbErrorTest, RecordsExceptionsAndInternalErrors) {
  OrbClient client;
  // For a system exception the triple is kind, minor code and completion status, here 4,
  // 0x54410002 and COMPLETED_MAYBE.
  client.OrbExcept(CORBA::TRANSIENT(0x54410002, CORBA::COMPLETED_MAYBE), 4, 50);
  EXPECT_EQ(VTNMORB_ERR_SYSTEM, client.GetErrorKind());
  EXPECT_EQ(50u, client.GetErrorLine());
  EXPECT_EQ(4u, client.Triple(0));
  EXPECT_EQ(0x54410002u, client.Triple(1));
  EXPECT_EQ(static_cast<uint32_t>(CORBA::COMPLETED_MAYBE), client.Triple(2));
  EXPECT_EQ("IDL:omg.org/CORBA/TRANSIENT:1.0", client.GetErrorText());
  EXPECT_EQ(0u, client.GetMinorCode());  // the caller's to store

  // A user exception has no minor code, so the detail must fall back to 0 although the call above
  // left 0x54410002 there.
  client.OrbExcept(VtFwqs::VtQSRefused(5, "no"), 3, 60);
  EXPECT_EQ(VTNMORB_ERR_CORBA, client.GetErrorKind());
  EXPECT_EQ(3u, client.Triple(0));
  EXPECT_EQ(0u, client.Triple(1));
  EXPECT_EQ("IDL:VtFwqs/VtQSRefused:1.0", client.GetErrorText());

  client.Error(8, 0, 77);
  EXPECT_EQ(VTNMORB_ERR_INTERNAL, client.GetErrorKind());
  EXPECT_EQ(8u, client.Triple(0));
  EXPECT_EQ(0u, client.Triple(1));
  EXPECT_EQ(77u, client.Triple(2));
}

class SeamTest : public ::testing::Test {
 protected:
  // The client does not own the service of a session source. As a member of the fixture it
  // outlives the clients and sessions declared in the test bodies.
  FakeVtqs fake_;
};

TEST_F(SeamTest, BindsTheServiceWithoutIniOrOrb) {
  fake_.SetNodeAnswer("n1", FakeVtqs::Found("n1", "a", "b", "c"));
  OrbClient client;
  // Declared after the client, so it is destroyed first, while the client it was set on still
  // exists.
  ScopedFakeSession session(&client, &fake_);
  ASSERT_EQ(1, client.Open("FW1"));  // no framework ini exists
  EXPECT_EQ(&fake_, client.Service());
  std::vector<std::string> values;
  EXPECT_EQ(0, client.Query("n1", &values));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), values);
  // A null domain is rejected before the session source is asked, so it fails even though the fake
  // would answer.
  EXPECT_EQ(0, client.Open(nullptr));  // arguments are still checked
}

// One client goes through the modes in turn. Failure comes back as 0, while the exceptions, out of
// memory included, have to leave InitORB with their own types.
TEST_F(SeamTest, ModesFailOrThrow) {
  OrbClient client;
  ScopedFakeSession session(&client, &fake_, VtNMOrbInitMode::kFail);
  EXPECT_EQ(0, client.Open("FW1"));
  EXPECT_EQ(nullptr, client.Service());
  session.Use(&fake_, VtNMOrbInitMode::kThrowSystem);
  EXPECT_THROW(client.Open("FW1"), CORBA::TRANSIENT);
  session.Use(&fake_, VtNMOrbInitMode::kThrowUser);
  EXPECT_THROW(client.Open("FW1"), VtFwqs::VtQSRefused);
  session.Use(&fake_, VtNMOrbInitMode::kThrowOther);
  EXPECT_THROW(client.Open("FW1"), std::runtime_error);
  session.Use(&fake_, VtNMOrbInitMode::kThrowOutOfMemory);
  EXPECT_THROW(client.Open("FW1"), std::bad_alloc);
}

// A session source belongs to one object, and the client returns to the ORB when the scope ends.
TEST_F(SeamTest, OnlyTheGivenObjectAndOnlyWhileTheSourceLives) {
  OrbClient bound;
  OrbClient other;
  {
    ScopedFakeSession session(&bound, &fake_);
    ASSERT_EQ(1, bound.Open("FW1"));
    EXPECT_EQ(&fake_, bound.Service());
    // The other client goes the ORB's way: no framework ini exists.
    EXPECT_EQ(0, other.Open("FW1"));
    EXPECT_EQ(nullptr, other.Service());
  }
  // The source is gone, so this Open looks for a framework ini and fails. It also has to drop the
  // fake bound by the earlier successful Open, which the null service below confirms.
  EXPECT_EQ(0, bound.Open("FW1"));
  EXPECT_EQ(nullptr, bound.Service());
}

}  // namespace
