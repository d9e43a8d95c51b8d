// vtqsd over the wire: started as a child on 127.0.0.1 with port 0, called
// through the omniORB stubs, stopped by its pid.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <omniORB4/CORBA.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VtFwqs.hh"
#include "platform/testprocess.h"

namespace {

// The class that --generate gives its nodes and --add-node uses by default, so an enumeration by
// it finds both.
const char kNode[] = "Vt_O:Vt_Mo:Vt_Node";

// The build names the program's path; VT_BINARY_DIR overrides it.
std::string Vtqsd() {
  // A variable that is set but empty still counts, and gives the path "/bin/vtqsd".
  const char* bin = std::getenv("VT_BINARY_DIR");
  return bin != nullptr ? std::string(bin) + "/bin/vtqsd" : VT_QSD_BIN;
}

// Runs vtqsd to completion (editing mode); returns its exit code or -1.
int RunVtqsd(std::vector<std::string> args) {
  vtplat::TestChildOptions o;
  o.args = {Vtqsd()};
  o.args.insert(o.args.end(), args.begin(), args.end());
  vtplat::TestChild child(o);
  // A child that overstays is killed. It then has no normal exit status, so the caller sees -1, as
  // it does for a child that died from a signal.
  if (!child.Wait(60000)) child.Stop(0);
  return WIFEXITED(child.status()) ? WEXITSTATUS(child.status()) : -1;
}

// One serving vtqsd child.
class Server {
 public:
  // Starts vtqsd with args (plus --listen 127.0.0.1:0 unless they name an
  // address), with env ("NAME=VALUE") added to the environment, and waits
  // for its readiness line. ok() tells whether it came.
  explicit Server(std::vector<std::string> args,
                  const std::vector<std::string>& env = {}) {
    // Port 0 lets the system choose a free port, so servers of different tests do not collide. The
    // real port is learned from the readiness line.
    bool listen = false;
    for (const std::string& a : args) listen = listen || a == "--listen";
    if (!listen) {
      args.push_back("--listen");
      args.push_back("127.0.0.1:0");
    }
    vtplat::TestChildOptions o;
    o.args = {Vtqsd()};
    o.args.insert(o.args.end(), args.begin(), args.end());
    for (const std::string& kv : env) {
      size_t eq = kv.find('=');
      // An entry without '=' becomes a variable with an empty value. It needs its own case because
      // npos + 1 wraps to 0, and substr would then return the whole entry as the value.
      o.env[kv.substr(0, eq)] = eq == std::string::npos ? ""
                                                        : kv.substr(eq + 1);
    }
    // The readiness line is read from the child's standard output, so that has to be a pipe.
    o.stdoutPipe = true;
    o.keepStderr = true;
    m_child = std::make_unique<vtplat::TestChild>(o);
    const std::string prefix = "vtqsd: ready ";
    // m_ref receives what follows the prefix, which is the reference that clients connect to.
    // Waiting for it also means that no test calls the server before it has announced itself.
    if (m_child->WaitForLine(prefix, 20000, &m_ref)) {
      m_line = prefix + m_ref;
    } else {
      // ok() tests m_ref for emptiness, so it must not keep anything after a failed wait. m_line
      // then carries a message for the assertion output.
      m_ref.clear();
      m_line = "no readiness line from vtqsd";
    }
  }
  ~Server() {
    // A test may have stopped the child already or waited for its end, and then there is nothing
    // left to signal.
    if (!m_child->exited()) Stop(SIGTERM);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool ok() const { return !m_ref.empty(); }
  pid_t pid() const { return m_child->pid(); }
  const std::string& ref() const { return m_ref; }
  const std::string& line() const { return m_line; }

  // Sends sig, waits (bounded; then SIGKILL) and returns the wait status.
  int Stop(int sig, bool* killed = nullptr) {
    m_child->Signal(sig);
    // True when the child ignored the signal for the whole bound and had to be killed. Tests of an
    // orderly stop check this through *killed as well as the exit status.
    const bool k = !m_child->Wait(10000);
    if (k) m_child->Stop(0);
    if (killed != nullptr) *killed = k;
    return m_child->status();
  }
  // Waits (bounded; then SIGKILL) for a child that ends by itself.
  int Wait() {
    // Sends no signal first, unlike Stop, so the status shows how the child ended by its own
    // doing.
    if (!m_child->Wait(20000)) m_child->Stop(0);
    return m_child->status();
  }

 private:
  std::unique_ptr<vtplat::TestChild> m_child;
  // Either the full readiness line or the reason there is none; meant for failure messages.
  std::string m_line;
  std::string m_ref;
};

class QsdOrbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Enough connections for every call of the concurrent tests to be in
    // flight at once (omniORB's default is 5 per server).
    // The ORB keeps omniORB's native ISO-8859-1 and, through its default
    // code set, tells the service so on every connection: a client that
    // negotiates ISO-8859-1.
    const char* options[][2] = {{"giopMaxMsgSize", "268435456"},
                                {"clientCallTimeOutPeriod", "30000"},
                                {"maxGIOPConnectionPerServer", "64"},
                                {"defaultCharCodeSet", "ISO-8859-1"},
                                {nullptr, nullptr}};
    int argc = 1;
    char name[] = "vt_qsd_orb_test";
    char* argv[] = {name, nullptr};
    s_orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
  }
  static void TearDownTestSuite() {
    s_orb->destroy();
    CORBA::release(s_orb);
    s_orb = CORBA::ORB::_nil();
  }
  void SetUp() override {
    char dir[] = "/tmp/qsd_orb_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    m_dir = dir;
    m_db = m_dir + "/qs.db";
  }
  void TearDown() override {
    unlink(m_db.c_str());
    rmdir(m_dir.c_str());
  }

  static VtFwqs::VTQS_ptr Connect(const Server& s) {
    // The _var releases the untyped reference on return. The narrowed one belongs to the caller,
    // who should hold it in a VTQS_var.
    CORBA::Object_var obj = s_orb->string_to_object(s.ref().c_str());
    return VtFwqs::VTQS::_narrow(obj);
  }
  // Over the GIOP 1.0 form of the readiness line's reference. omniORB
  // sends a GIOP 1.2 request larger than its buffer in fragments, which
  // the request bound refuses unread; over 1.0 every request comes whole,
  // so the bound itself can be measured.
  static VtFwqs::VTQS_ptr ConnectGiop10(const Server& s) {
    std::string ref = s.ref();
    const size_t version = ref.find("1.2@");
    if (version != std::string::npos) ref.erase(version, 4);
    CORBA::Object_var obj = s_orb->string_to_object(ref.c_str());
    return VtFwqs::VTQS::_narrow(obj);
  }
  // Builds the list of properties to ask for, in the order of ids. An empty list is valid and asks
  // for none, so the objects come back bare.
  static VtFwqs::VtPropertyList Request(std::vector<CORBA::Long> ids) {
    VtFwqs::VtPropertyList props;
    props.length(static_cast<CORBA::ULong>(ids.size()));
    for (CORBA::ULong i = 0; i < props.length(); ++i) {
      props[i].lFlag = -1;
      props[i].lPropId = ids[i];
      props[i].strValue = "";
    }
    return props;
  }
  static CORBA::Long Enumerate(VtFwqs::VTQS_ptr qs, const char* cls,
                               const VtFwqs::VtPropertyList& props,
                               VtFwqs::VtObjectList_var* objects,
                               VtFwqs::VtErrorInfoList_var* errors) {
    // The template selects by class alone, with identifier and parent left empty. The caller
    // passes _var holders, whose out() frees any earlier result, so the same pair can be used for
    // several calls.
    VtFwqs::VtObject tmpl;
    tmpl.strMoid = "";
    tmpl.strParent = "";
    tmpl.strClass = cls;
    return qs->GetMo_Mo("", 1, tmpl, props, "AND", objects->out(),
                        errors->out());
  }

  static CORBA::ORB_ptr s_orb;
  std::string m_dir;
  std::string m_db;
};

CORBA::ORB_ptr QsdOrbTest::s_orb = CORBA::ORB::_nil();

TEST_F(QsdOrbTest, EnumeratesAndAnswersNodesWithBothListsAlwaysFilled) {
  // One process writes the file and a second one serves it, so the answers below also show that
  // the changes were stored. "bare" has a single property, whose value is empty.
  ASSERT_EQ(0, RunVtqsd({"--db", m_db, "--generate", "5", "--add-node", "bare",
                         "--prop", "100020003=", "--no-serve"}));
  Server server({"--db", m_db});
  ASSERT_TRUE(server.ok()) << server.line();
  // find returning 0 means that the reference begins with this text.
  EXPECT_EQ(0u, server.ref().find("corbaloc::1.2@127.0.0.1:"));
  VtFwqs::VTQS_var qs = Connect(server);
  ASSERT_FALSE(CORBA::is_nil(qs));

  VtFwqs::VtObjectList_var objects;
  VtFwqs::VtErrorInfoList_var errors;
  ASSERT_EQ(0, Enumerate(qs, kNode, Request({}), &objects, &errors));
  // Five generated nodes and the added one, in the order they were created, so "bare" comes last
  // at index 5.
  ASSERT_EQ(6u, objects->length());
  EXPECT_STREQ("vtnode-000001", objects[0].strMoid.in());
  EXPECT_STREQ("bare", objects[5].strMoid.in());
  EXPECT_EQ(0u, objects[0].props.length());
  EXPECT_EQ(0u, errors->length());

  // The ids are asked for in mixed order, and the answer has to follow the request.
  ASSERT_EQ(0, qs->GetMo_Moid("", "vtnode-000005",
                              Request({1500053, 100020003, -1500055}),
                              objects.out(), errors.out()));
  ASSERT_EQ(1u, objects->length());
  const VtFwqs::VtPropertyList& p = objects[0].props;
  ASSERT_EQ(3u, p.length());
  EXPECT_EQ(1500053, p[0].lPropId);
  EXPECT_STREQ("host-000005", p[0].strValue.in());
  EXPECT_STREQ("5", p[1].strValue.in());
  EXPECT_EQ(-1500055, p[2].lPropId);
  EXPECT_STREQ("10.0.0.5", p[2].strValue.in());

  ASSERT_EQ(0, qs->GetMo_Moid("", "bare", Request({1500053, 100020003}),
                              objects.out(), errors.out()));
  // A property the node lacks is left out, while a stored empty value is returned: two ids asked,
  // one entry back.
  ASSERT_EQ(1u, objects[0].props.length());
  EXPECT_STREQ("", objects[0].props[0].strValue.in());

  // Bad input: unknown class, unknown, empty and overlong identifiers.
  // Each is a defined answer with both lists present.
  EXPECT_EQ(1, Enumerate(qs, "Vt_O:Nothing", Request({}), &objects, &errors));
  EXPECT_EQ(0u, objects->length());
  // One byte over the 4096 that --add-node accepts, yet answered like any unknown identifier and
  // not with an exception.
  const std::string overlong(4097, 'h');
  for (const std::string& moid :
       {std::string("nope"), std::string(), overlong}) {
    EXPECT_EQ(1, qs->GetMo_Moid("", moid.c_str(), Request({1500053}),
                                objects.out(), errors.out()));
    EXPECT_EQ(0u, objects->length());
    EXPECT_EQ(0u, errors->length());
  }
  // Asks for the same id 5000 times. This request is read and then turned down with an ordinary
  // result of -2, and ulDetail gives back the number of ids. GIOP 1.0 is used so that it arrives
  // in one piece.
  std::vector<CORBA::Long> many(5000, 1500053);
  VtFwqs::VTQS_var whole = ConnectGiop10(server);
  EXPECT_EQ(-2, whole->GetMo_Moid("", "vtnode-000001", Request(many),
                                  objects.out(), errors.out()));
  EXPECT_EQ(0u, objects->length());
  ASSERT_EQ(1u, errors->length());
  EXPECT_EQ(5000u, errors[0].ulDetail);
}

// Peak resident size of process pid in kB (VmHWM), or -1.
long PeakKb(pid_t pid) {
  // The figure comes from /proc, so the process must still be running when this is called.
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(),
                       "r");
  if (f == nullptr) return -1;
  char line[256];
  // Stays -1 when no VmHWM line turns up, so callers must check for a positive value before
  // comparing it with an upper limit.
  long kb = -1;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb;
}

TEST_F(QsdOrbTest, OversizedRequestsAreRefusedUnreadAndTheServerGoesOn) {
  Server server({"--generate", "3"});
  ASSERT_TRUE(server.ok()) << server.line();
  VtFwqs::VTQS_var qs = ConnectGiop10(server);
  // The largest request a client has reason to send is still answered,
  // and so is one just within the bound.
  VtFwqs::VtObjectList_var objects;
  VtFwqs::VtErrorInfoList_var errors;
  // Result 1 is the answer for an unknown node, so it shows that the long identifier was read and
  // looked up. The 120000-byte one below passes the same way, while a mebibyte further down does
  // not, which places the bound between them.
  EXPECT_EQ(1, qs->GetMo_Moid("", std::string(4096, 'm').c_str(),
                              Request({1500053, 100020003, -1500055}),
                              objects.out(), errors.out()));
  EXPECT_EQ(1, qs->GetMo_Moid("", std::string(120000, 'm').c_str(), Request({}),
                              objects.out(), errors.out()));
  // vtroster's largest request comes whole over GIOP 1.2 as well.
  VtFwqs::VTQS_var giop12 = Connect(server);
  EXPECT_EQ(1, giop12->GetMo_Moid("", std::string(4096, 'm').c_str(),
                                  Request({1500053, 100020003, -1500055}),
                                  objects.out(), errors.out()));

  // The request is made too large in three places in turn: the identifier, the number of
  // properties, and the class of an enumeration. Each has to end in MARSHAL.
  const std::string huge(1 << 20, 'h');
  std::vector<CORBA::Long> many(100000, 1500053);
  VtFwqs::VtPropertyList manyProps = Request(many);
  EXPECT_THROW(qs->GetMo_Moid("", huge.c_str(), Request({1500053}),
                              objects.out(), errors.out()),
               CORBA::MARSHAL);
  EXPECT_THROW(qs->GetMo_Moid("", "vtnode-000001", manyProps, objects.out(),
                              errors.out()),
               CORBA::MARSHAL);
  EXPECT_THROW(Enumerate(qs, huge.c_str(), Request({}), &objects, &errors),
               CORBA::MARSHAL);

  // Several clients at once sending 32 MiB identifiers: none of them is
  // kept, so the server stays far below what they sent together.
  const std::string giant(32u << 20, 'g');
  // Atomic because the four client threads count into it at the same time.
  std::atomic<unsigned> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Each thread has its own result holders. Only the object reference and the constant
      // identifier are shared.
      VtFwqs::VtObjectList_var o;
      VtFwqs::VtErrorInfoList_var e;
      try {
        qs->GetMo_Moid("", giant.c_str(), Request({1500053}), o.out(), e.out());
      } catch (const CORBA::MARSHAL&) {
        // Any other CORBA exception is swallowed but not counted, so the total stays under 4 and
        // the check below fails. Letting it escape from the thread would end the whole test
        // program.
        ++refused;
      } catch (const CORBA::Exception&) {
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(4u, refused.load());
  const long peak = PeakKb(server.pid());
  // PeakKb returns -1 on failure, which would pass the upper limit unnoticed. The clients send 4 x
  // 32 = 128 MiB together, so holding just two identifiers at once would already reach the 64 MiB
  // limit.
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 64 * 1024) << "kB at peak";

  // A normal query on the same reference shows that the refusals did not harm the service.
  ASSERT_EQ(0, qs->GetMo_Moid("", "vtnode-000002", Request({1500053}),
                              objects.out(), errors.out()));
  EXPECT_STREQ("host-000002", objects[0].props[0].strValue.in());
}

TEST_F(QsdOrbTest, ScriptedFaultsReachTheClientAsSent) {
  ASSERT_EQ(0, RunVtqsd({"--db", m_db, "--generate", "6", "--no-serve"}));
  // All faults are set in one editing run, which exits by itself because --set-fault implies no
  // serving. Node 4 gets two faults, which have to act together in one answer.
  ASSERT_EQ(0, RunVtqsd({"--db",         m_db,
                         "--set-fault",  "vtnode-000001",
                         "system",       "COMM_FAILURE:0x5",
                         "--set-fault",  "vtnode-000002",
                         "system",       "TRANSIENT",
                         "--set-fault",  "vtnode-000003",
                         "refused",      "17:maintenance",
                         "--set-fault",  "vtnode-000004",
                         "result",       "-3",
                         "--set-fault",  "vtnode-000004",
                         "error-info",   "7,8,9,bad",
                         "--set-fault",  "vtnode-000005",
                         "extra-prop",   "4711=odd",
                         "--set-fault",  "vtnode-000006",
                         "huge-value",   "1500053=4000000",
                         "--set-fault",  "*enum*",
                         "result-empty", "1"}));
  Server server({"--db", m_db});
  ASSERT_TRUE(server.ok()) << server.line();
  VtFwqs::VTQS_var qs = Connect(server);
  VtFwqs::VtObjectList_var objects;
  VtFwqs::VtErrorInfoList_var errors;
  const VtFwqs::VtPropertyList req = Request({1500053});

  // Written out instead of EXPECT_THROW because the exception's content is checked too:
  // "COMM_FAILURE:0x5" must arrive with minor code 5. ADD_FAILURE is reached when the call returns
  // normally.
  try {
    qs->GetMo_Moid("", "vtnode-000001", req, objects.out(), errors.out());
    ADD_FAILURE() << "no COMM_FAILURE";
  } catch (const CORBA::COMM_FAILURE& e) {
    EXPECT_EQ(5u, e.minor());
  }
  EXPECT_THROW(
      qs->GetMo_Moid("", "vtnode-000002", req, objects.out(), errors.out()),
      CORBA::TRANSIENT);
  try {
    qs->GetMo_Moid("", "vtnode-000003", req, objects.out(), errors.out());
    ADD_FAILURE() << "no VtQSRefused";
  } catch (const VtFwqs::VtQSRefused& e) {
    EXPECT_EQ(17, e.lCode);
    EXPECT_STREQ("maintenance", e.strReason.in());
  }
  ASSERT_EQ(-3, qs->GetMo_Moid("", "vtnode-000004", req, objects.out(),
                               errors.out()));
  // A "result" fault changes the code but keeps the object. The third number of "7,8,9,bad"
  // arrives as ulExtra.
  EXPECT_EQ(1u, objects->length());
  ASSERT_EQ(1u, errors->length());
  EXPECT_EQ(9u, errors[0].ulExtra);

  ASSERT_EQ(
      0, qs->GetMo_Moid("", "vtnode-000005", req, objects.out(), errors.out()));
  // The scripted property comes after the requested one, at index 1.
  ASSERT_EQ(2u, objects[0].props.length());
  EXPECT_EQ(4711, objects[0].props[1].lPropId);

  // Bigger than omniORB's 2 MiB default: both sides must have raised it.
  ASSERT_EQ(
      0, qs->GetMo_Moid("", "vtnode-000006", req, objects.out(), errors.out()));
  EXPECT_EQ(4000000u, std::string(objects[0].props[0].strValue.in()).size());

  // The target "*enum*" acts on enumerations. The store holds six nodes of this class, but
  // "result-empty" returns its code with no objects.
  EXPECT_EQ(1, Enumerate(qs, kNode, Request({}), &objects, &errors));
  EXPECT_EQ(0u, objects->length());

  // The server survived all of it and still answers.
  EXPECT_EQ(1, qs->GetMo_Moid("", "nope", req, objects.out(), errors.out()));
}

// A client given the IOR file reaches the object; an exit row ends the
// process in the middle of that client's call, with its status.
TEST_F(QsdOrbTest, IorFileReachesTheObjectAndAnExitRowEndsTheProcessMidCall) {
  const std::string iorFile = m_dir + "/ior";
  Server server({"--ior-file", iorFile, "--generate", "1", "--add-node",
                 "alive", "--set-fault", "dies", "exit", "7", "--serve"});
  ASSERT_TRUE(server.ok()) << server.line();
  std::string ior;
  {
    std::ifstream in(iorFile);
    std::getline(in, ior);
  }
  unlink(iorFile.c_str());
  ASSERT_EQ(0u, ior.rfind("IOR:", 0)) << ior;
  CORBA::Object_var obj = s_orb->string_to_object(ior.c_str());
  VtFwqs::VTQS_var qs = VtFwqs::VTQS::_narrow(obj);
  VtFwqs::VtObjectList_var objects;
  VtFwqs::VtErrorInfoList_var errors;
  const VtFwqs::VtPropertyList req = Request({1500053});
  ASSERT_EQ(0, qs->GetMo_Moid("", "alive", req, objects.out(), errors.out()));
  EXPECT_THROW(qs->GetMo_Moid("", "dies", req, objects.out(), errors.out()),
               CORBA::SystemException);
  const int status = server.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(7, WEXITSTATUS(status));
}

TEST_F(QsdOrbTest, ServesTheEnumerationOfAHundredThousandNodes) {
  Server server({"--db", m_db, "--generate", "100000"});
  ASSERT_TRUE(server.ok()) << server.line();
  VtFwqs::VTQS_var qs = Connect(server);
  VtFwqs::VtObjectList_var objects;
  VtFwqs::VtErrorInfoList_var errors;
  ASSERT_EQ(0, Enumerate(qs, kNode, Request({1500053, -1500055, 100020003}),
                         &objects, &errors));
  // The entire list travels in one reply, which is why the client ORB's message limit was raised
  // to 268435456 bytes.
  ASSERT_EQ(100000u, objects->length());
  EXPECT_STREQ("vtnode-100000", objects[99999].strMoid.in());
  // The address is the node number in three bytes: 100000 = 1 x 65536 + 134 x 256 + 160, which
  // gives 10.1.134.160.
  EXPECT_STREQ("10.1.134.160", objects[99999].props[1].strValue.in());
  // The first server has ended before the second opens the same file, so the second can know the
  // nodes from nowhere else.
  server.Stop(SIGTERM);
  // --generate with --db wrote the nodes to the file.
  Server again({"--db", m_db});
  ASSERT_TRUE(again.ok()) << again.line();
  // Assigning to the _var releases the reference to the stopped server.
  qs = Connect(again);
  EXPECT_EQ(0, qs->GetMo_Moid("", "vtnode-099999", Request({}), objects.out(),
                              errors.out()));
}

TEST_F(QsdOrbTest, StopsCleanlyOnSignalsEvenWithACallDelayed) {
  {
    Server server({"--generate", "1"});
    ASSERT_TRUE(server.ok()) << server.line();
    bool killed = true;
    const int status = server.Stop(SIGINT, &killed);
    EXPECT_FALSE(killed);
    // An orderly stop is a normal exit with status 0. Dying from the signal itself would fail
    // here, since WIFEXITED is then false.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
  }
  // "*moid*" applies the delay to node queries in general. 600000 ms is ten minutes, far beyond
  // the time Stop allows, so a server that sat out the delay before ending would be killed and
  // fail the test.
  ASSERT_EQ(0, RunVtqsd({"--db", m_db, "--generate", "1", "--set-fault",
                         "*moid*", "delay", "600000"}));
  Server server({"--db", m_db});
  ASSERT_TRUE(server.ok()) << server.line();
  VtFwqs::VTQS_var qs = Connect(server);
  std::thread caller([&qs] {
    VtFwqs::VtObjectList_var objects;
    VtFwqs::VtErrorInfoList_var errors;
    // The call is expected to be cut off when the server ends, and how it fails does not matter
    // here. The catch keeps the exception from ending the test program.
    try {
      qs->GetMo_Moid("", "vtnode-000001", Request({}), objects.out(),
                     errors.out());
    } catch (const CORBA::Exception&) {
    }
  });
  // Pacing only: give the call time to reach the server.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  bool killed = true;
  const int status = server.Stop(SIGTERM, &killed);
  // Joined after the stop, because the caller stays blocked in its delayed call until then.
  caller.join();
  EXPECT_FALSE(killed);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

// The sample values of node i as vtqsd --generate makes them.
std::string SampleMoid(unsigned i) {
  char s[32];
  // Pads to six digits, so node 7 is "vtnode-000007".
  std::snprintf(s, sizeof s, "vtnode-%06u", i);
  return s;
}
std::string SampleAddress(unsigned i) {
  char s[32];
  // Spreads the low 24 bits over three bytes: node 3000 = 11 x 256 + 184 has the address
  // 10.0.11.184.
  std::snprintf(s, sizeof s, "10.%u.%u.%u", (i >> 16) & 255u, (i >> 8) & 255u,
                i & 255u);
  return s;
}

TEST_F(QsdOrbTest, ConcurrentClientsEachGetTheirOwnAnswers) {
  Server server({"--generate", "3000"});
  ASSERT_TRUE(server.ok()) << server.line();
  VtFwqs::VTQS_var qs = Connect(server);
  // 24 threads make 3600 calls in all, and the suite's limit of 64 connections leaves room for
  // every thread to have one in flight.
  constexpr unsigned kThreads = 24, kCalls = 150;
  std::atomic<unsigned> wrong{0}, failed{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const VtFwqs::VtPropertyList req = Request({-1500055, 100020003});
      for (unsigned k = 0; k < kCalls; ++k) {
        VtFwqs::VtObjectList_var objects;
        VtFwqs::VtErrorInfoList_var errors;
        try {
          // Threads 0, 8 and 16 enumerate at calls 0, 50 and 100, which makes nine enumerations
          // among the node queries.
          if (t % 8 == 0 && k % 50 == 0) {
            // Enumerations mixed in, each on a connection of its own.
            if (Enumerate(qs, kNode, Request({}), &objects, &errors) != 0 ||
                objects->length() != 3000)
              ++wrong;
            continue;
          }
          // Spreads the threads over the nodes while staying within 1 to 3000. Thread 1 at call 2
          // gives 131 + 34 + 1 = 166, so it asks for vtnode-000166 and expects the address
          // 10.0.0.166.
          const unsigned i = (t * 131u + k * 17u) % 3000 + 1;
          // The order matters: the lengths are tested before anything is indexed. Every value is
          // worked out from i, so an answer meant for another thread is counted as wrong.
          if (qs->GetMo_Moid("", SampleMoid(i).c_str(), req, objects.out(),
                             errors.out()) != 0 ||
              objects->length() != 1 ||
              SampleMoid(i) != objects[0].strMoid.in() ||
              objects[0].props.length() != 2 ||
              SampleAddress(i) != objects[0].props[0].strValue.in() ||
              std::to_string(i) != objects[0].props[1].strValue.in())
            ++wrong;
        } catch (const CORBA::Exception& e) {
          // Counted apart from wrong, so a failing run tells calls that broke off from calls that
          // returned other data.
          ++failed;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0u, failed.load());
  EXPECT_EQ(0u, wrong.load());
}

// The service keeps a read transaction from call to call while nothing is
// committed; each edit of another process (vtqsd --set-fault) must still
// reach every call that arrives after the edit ended, on every connection,
// and the store's log and index are gone once the service stopped.
TEST_F(QsdOrbTest, EditsOfAnotherProcessReachEveryLaterCall) {
  ASSERT_EQ(0, RunVtqsd({"--db", m_db, "--generate", "40", "--no-serve"}));
  Server server({"--db", m_db});
  ASSERT_TRUE(server.ok()) << server.line();
  VtFwqs::VTQS_var qs = Connect(server);
  constexpr int kEdits = 12;
  std::atomic<int> edited{0};
  std::atomic<bool> done{false};
  std::atomic<unsigned> stale{0}, failed{0}, calls{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const VtFwqs::VtPropertyList req = Request({1500053});
      const std::string moid = SampleMoid(t % 40 + 1);
      while (!done.load()) {
        const int before = edited.load();
        VtFwqs::VtObjectList_var objects;
        VtFwqs::VtErrorInfoList_var errors;
        try {
          // Each edit adds one error entry to every node query.
          qs->GetMo_Moid("", moid.c_str(), req, objects.out(), errors.out());
          ++calls;
          if (static_cast<int>(errors->length()) < before) ++stale;
        } catch (const CORBA::Exception&) {
          ++failed;
        }
      }
    });
  }
  for (int k = 1; k <= kEdits; ++k) {
    ASSERT_EQ(0, RunVtqsd({"--db", m_db, "--set-fault", "*moid*", "error-info",
                           std::to_string(k) + ",0,0"}));
    edited.store(k);
  }
  done.store(true);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0u, failed.load());
  EXPECT_EQ(0u, stale.load());
  EXPECT_GT(calls.load(), static_cast<unsigned>(kEdits));
  VtFwqs::VtObjectList_var objects;
  VtFwqs::VtErrorInfoList_var errors;
  qs->GetMo_Moid("", "vtnode-000001", Request({}), objects.out(), errors.out());
  EXPECT_EQ(static_cast<CORBA::ULong>(kEdits), errors->length());
  const int status = server.Stop(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_NE(0, access((m_db + "-wal").c_str(), F_OK));
  EXPECT_NE(0, access((m_db + "-shm").c_str(), F_OK));
}

TEST_F(QsdOrbTest, LatencyDelaysEveryNodeQueryAndCallsWaitSideBySide) {
  // Each node query takes a second; sixteen of them at once must each take
  // that long, and must take it together: one at a time would take
  // sixteen seconds. A scripted exception waits as long, and a scripted
  // delay comes on top.
  constexpr int kLatencyMs = 1000, kDelayMs = 500;
  constexpr unsigned kCalls = 16;
  // --set-fault would make the program exit, and changes without --db are refused unless it
  // serves, so --serve is needed here.
  Server server({"--generate", "20", "--latency", std::to_string(kLatencyMs),
                 "--set-fault", "vtnode-000001", "system", "TRANSIENT",
                 "--set-fault", "vtnode-000002", "delay",
                 std::to_string(kDelayMs), "--serve"});
  ASSERT_TRUE(server.ok()) << server.line();
  VtFwqs::VTQS_var qs = Connect(server);
  std::atomic<unsigned> wrong{0}, early{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kCalls; ++t) {
    threads.emplace_back([&, t] {
      VtFwqs::VtObjectList_var objects;
      VtFwqs::VtErrorInfoList_var errors;
      // Taken inside the thread just before the call, so the time spent starting threads does not
      // hide an answer that came early.
      const auto begin = std::chrono::steady_clock::now();
      try {
        // Thread 0 asks for vtnode-000001, which is scripted to throw. A normal answer is
        // therefore wrong for it, hence the last condition.
        if (qs->GetMo_Moid("", SampleMoid(t + 1).c_str(), Request({1500053}),
                           objects.out(), errors.out()) != 0 ||
            objects->length() != 1 || t == 0)
          ++wrong;
      } catch (const CORBA::TRANSIENT&) {
        // The scripted exception belongs to thread 0 alone.
        if (t != 0) ++wrong;
      } catch (const CORBA::Exception&) {
        ++wrong;
      }
      // 1500 ms for thread 1, whose node has the extra delay, and 1000 ms for the rest. The check
      // is made after the exception as well, so thread 0 must have waited too.
      const int least = kLatencyMs + (t == 1 ? kDelayMs : 0);
      if (std::chrono::steady_clock::now() - begin <
          std::chrono::milliseconds(least))
        ++early;
    });
  }
  for (std::thread& t : threads) t.join();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(0u, wrong.load());
  EXPECT_EQ(0u, early.load());
  // The limit is 16 x 1000 = 16000 ms, the least that sixteen calls served one after another could
  // take.
  EXPECT_LT(took, std::chrono::milliseconds(kLatencyMs) * kCalls);
}

// A loopback port nobody listens on right now (0 when none can be had).
unsigned short FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  unsigned short port = 0;
  // The address is zeroed, so it binds port 0 and the kernel picks a port. getsockname then reads
  // which one, and closing the socket gives it up again.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// True when something accepts connections at 127.0.0.1:port.
bool Listening(unsigned short port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  // A TCP connect to loopback succeeds when a socket is listening on the port, and is refused at
  // once otherwise. No data is sent.
  const bool yes = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return yes;
}

// The port of a corbaloc::1.2@HOST:PORT/VtQS reference.
unsigned short RefPort(const std::string& ref) {
  const size_t slash = ref.rfind('/');
  const size_t colon = ref.rfind(':', slash);
  return static_cast<unsigned short>(
      std::stoi(ref.substr(colon + 1, slash - colon - 1)));
}

TEST_F(QsdOrbTest, ListensOnlyWhereTheCommandLineSays) {
  // Three ports for three outside sources of settings, so a failure tells which of them got
  // through.
  const unsigned short fromFile = FreePort(), fromEnv = FreePort(),
                       published = FreePort();
  ASSERT_TRUE(fromFile != 0 && fromEnv != 0 && published != 0);
  const std::string cfg = m_dir + "/omniORB.cfg";
  // Written by the test and handed to the child through OMNIORB_CONFIG, so no configuration file
  // of the machine is touched.
  FILE* f = std::fopen(cfg.c_str(), "w");
  ASSERT_NE(nullptr, f);
  std::fprintf(f, "endPoint = giop:tcp:127.0.0.1:%u\n", fromFile);
  std::fclose(f);
  // Each alone, then all together: the configuration file, the endpoint
  // variable, and one that would publish another port than the one
  // listened on.
  const std::vector<std::vector<std::string>> envs = {
      {"OMNIORB_CONFIG=" + cfg},
      {"ORBendPoint=giop:tcp:127.0.0.1:" + std::to_string(fromEnv)},
      {"ORBendPointNoListen=giop:tcp:127.0.0.1:" + std::to_string(published)},
      {"OMNIORB_CONFIG=" + cfg,
       "ORBendPoint=giop:tcp:127.0.0.1:" + std::to_string(fromEnv),
       "ORBendPointNoListen=giop:tcp:127.0.0.1:" + std::to_string(published),
       "ORBendPointPublish=addr"}};
  for (const std::vector<std::string>& env : envs) {
    Server server({"--generate", "2"}, env);
    ASSERT_TRUE(server.ok()) << env[0] << ": " << server.line();
    EXPECT_EQ(0u, server.ref().find("corbaloc::1.2@127.0.0.1:"))
        << server.ref();
    const unsigned short port = RefPort(server.ref());
    EXPECT_TRUE(port != fromFile && port != fromEnv && port != published)
        << env[0];
    // Also shows that the probe can succeed, without which the two negative checks below would
    // mean little.
    EXPECT_TRUE(Listening(port));
    EXPECT_FALSE(Listening(fromFile)) << env[0];
    EXPECT_FALSE(Listening(fromEnv)) << env[0];
    // The readiness line names where the service answers.
    VtFwqs::VTQS_var qs = Connect(server);
    VtFwqs::VtObjectList_var objects;
    VtFwqs::VtErrorInfoList_var errors;
    // The published port is not probed. If the server had announced it in place of its own, the
    // comparison above or this call would fail.
    EXPECT_EQ(0, qs->GetMo_Moid("", "vtnode-000001", Request({1500053}),
                                objects.out(), errors.out()))
        << env[0];
  }
  // TearDown deletes just the database, and its rmdir would fail with this file still in the
  // directory.
  unlink(cfg.c_str());
}

TEST_F(QsdOrbTest, StoredUtf8ReadsAsTheSameTextThroughAConvertingClient) {
  // This client's ORB negotiates ISO-8859-1: over the GIOP 1.2 reference
  // of the readiness line the service's UTF-8 text is converted for it, so
  // "\xC3\xA9" (e acute) arrives as the one Latin-1 byte E9.
  ASSERT_EQ(0, RunVtqsd({"--db", m_db, "--add-node", "n1", "--prop",
                         "1500053=caf\xC3\xA9", "--no-serve"}));
  Server server({"--db", m_db});
  ASSERT_TRUE(server.ok()) << server.line();
  VtFwqs::VTQS_var qs = Connect(server);
  VtFwqs::VtObjectList_var objects;
  VtFwqs::VtErrorInfoList_var errors;
  ASSERT_EQ(0, qs->GetMo_Moid("", "n1", Request({1500053}), objects.out(),
                              errors.out()));
  // Five bytes were stored and four arrive. Unconverted text would still hold the two bytes C3 A9
  // and differ.
  EXPECT_STREQ("caf\xE9", objects[0].props[0].strValue.in());
}

// Text that ISO-8859-1 lacks fails only the calls that carry it, with
// DATA_CONVERSION; every other call, on the same connection, is answered.
TEST_F(QsdOrbTest, TextTheClientsCodeSetLacksFailsOnlyItsCall) {
  ASSERT_EQ(0, RunVtqsd({"--db", m_db, "--add-node", "a", "--prop",
                         "1500053=caf\xC3\xA9", "--add-node", "jp", "--prop",
                         "1500053=\xE6\x97\xA5\xE6\x9C\xAC", "--add-node", "b",
                         "--prop", "1500053=plain", "--no-serve"}));
  Server server({"--db", m_db});
  ASSERT_TRUE(server.ok()) << server.line();
  VtFwqs::VTQS_var qs = Connect(server);
  struct Case {
    const char* oid;
    const char* value;  // null: DATA_CONVERSION
  } cases[] = {{"a", "caf\xE9"},
               {"jp", nullptr},
               {"b", "plain"},
               {"jp", nullptr},
               {"a", "caf\xE9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oid);
    VtFwqs::VtObjectList_var objects;
    VtFwqs::VtErrorInfoList_var errors;
    try {
      ASSERT_EQ(0, qs->GetMo_Moid("", c.oid, Request({1500053}), objects.out(),
                                  errors.out()));
      ASSERT_NE(nullptr, c.value);
      EXPECT_STREQ(c.value, objects[0].props[0].strValue.in());
    } catch (const CORBA::DATA_CONVERSION&) {
      EXPECT_EQ(nullptr, c.value);
    }
  }
  // The enumeration carries no such text: it is answered.
  VtFwqs::VtObjectList_var objects;
  VtFwqs::VtErrorInfoList_var errors;
  ASSERT_EQ(0, Enumerate(qs, kNode, Request({}), &objects, &errors));
  EXPECT_EQ(3u, objects->length());
}

TEST_F(QsdOrbTest, ListensOnIpv6LoopbackGivenInBrackets) {
  // Tries to bind an IPv6 loopback socket in this process first, so that a machine without IPv6
  // skips the test instead of failing it. The probe uses port 0 and is closed before the server
  // starts.
  const int fd = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool v6 = fd >= 0 &&
                  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) close(fd);
  if (!v6) GTEST_SKIP() << "no IPv6 loopback here";
  Server server({"--generate", "2", "--listen", "[::1]:0"});
  ASSERT_TRUE(server.ok()) << server.line();
  // The brackets must come back in the reference, or the colons of the address could not be told
  // from the one before the port.
  EXPECT_EQ(0u, server.ref().find("corbaloc::1.2@[::1]:")) << server.ref();
  VtFwqs::VTQS_var qs = Connect(server);
  VtFwqs::VtObjectList_var objects;
  VtFwqs::VtErrorInfoList_var errors;
  ASSERT_EQ(0, qs->GetMo_Moid("", "vtnode-000002", Request({1500053}),
                              objects.out(), errors.out()));
  EXPECT_STREQ("host-000002", objects[0].props[0].strValue.in());
}

TEST_F(QsdOrbTest, BusyPortIsAnOrbErrorWithoutReadinessLine) {
  // Has to stay alive to the end of the test, because it is what keeps the port busy.
  Server first({});
  ASSERT_TRUE(first.ok()) << first.line();
  const std::string ref = first.ref();  // corbaloc::1.2@127.0.0.1:PORT/VtQS
  const size_t colon = ref.rfind(':');
  // The port lies between the last colon and the slash after it.
  const std::string port = ref.substr(colon + 1,
                                      ref.find('/', colon) - colon - 1);
  Server clash({"--listen", "127.0.0.1:" + port});
  EXPECT_FALSE(clash.ok()) << clash.line();
  // The second server is expected to give up by itself, so it is waited for and not signalled.
  const int status = clash.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  // 3 is different from the 1 that main returns for a bad command line and the 2 for a store
  // failure, so the status shows that the start got past both.
  EXPECT_EQ(3, WEXITSTATUS(status));
}

}  // namespace
