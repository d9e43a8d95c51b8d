// Text beyond ASCII between vtroster and services at other native code
// sets: the report carries UTF-8 whatever the peer's code set, the
// reference form (IOR, GIOP 1.2 corbaloc) or the locale; ORB settings in
// the environment change nothing; a report name in Shift_JIS.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

// One node as the peer holds it: identifier and the values of 1500053,
// 100020003 and -1500055, in UTF-8.
struct Node {
  std::string moid, name, state, addr;
};

// Latin-1 bytes of UTF-8 text that has only characters up to U+00FF.
std::string Latin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      const unsigned char next = static_cast<unsigned char>(utf8[++i]);
      out += static_cast<char>(((c & 0x03) << 6) | (next & 0x3F));
    }
  }
  return out;
}

std::string Repeat(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Text every code set under test can hold: Latin-1 letters, an empty
// node and a 10 KB value.
std::vector<Node> LatinNodes() {
  return {{"n-latin", "Z\xC3\xBCrich caf\xC3\xA9", "1", "\xC3\x80\xC3\xBF"},
          {"n-empty", "", "", ""},
          {"n-big-\xC3\xA9", Repeat("\xC3\xA9", 5120), "3", "10.0.0.3"}};
}

// And what only UTF-8 holds: the euro sign, Japanese identifiers and
// values.
std::vector<Node> AllNodes() {
  std::vector<Node> nodes = LatinNodes();
  nodes.push_back({"n-euro",
                   "\xE2\x82\xAC"
                   "100",
                   "4", "\xE2\x82\xAC"});
  nodes.push_back(
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x8E"
       "\xE3\x83\xBC\xE3\x83\x89",
       "\xE6\x9D\xB1\xE4\xBA\xAC", "5", "\xE5\xA4\xA7\xE9\x98\xAA"});
  return nodes;
}

std::string ReportOf(const std::vector<Node>& nodes) {
  std::string out;
  for (const Node& n : nodes) {
    out += "\"" + n.name + "\",\"" + n.addr + "\"," +
           (n.state.empty() ? "0" : n.state) + "\r\n";
  }
  return out;
}

// vtqsd at another ORB's native char code set (--native-code-set),
// serving nodes stored as bytes of that code set.
class Peer {
 public:
  Peer(const Sandbox& box, const std::string& codeSet,
       const std::vector<Node>& nodes) {
    const bool latin1 = codeSet == "ISO-8859-1";
    auto bytes = [latin1](const std::string& utf8) {
      return latin1 ? Latin1(utf8) : utf8;
    };
    const std::string iorFile = box.Path("peer-" + codeSet + ".ior");
    Child::Options o;
    o.args = {BinaryPath("vtqsd"),
              "--listen",
              "127.0.0.1:0",
              "--native-code-set",
              codeSet,
              "--ior-file",
              iorFile,
              "--serve"};
    for (const Node& n : nodes) {
      o.args.insert(o.args.end(), {"--add-node", bytes(n.moid),              //
                                   "--prop", "1500053=" + bytes(n.name),     //
                                   "--prop", "100020003=" + bytes(n.state),  //
                                   "--prop", "-1500055=" + bytes(n.addr)});
    }
    o.stdoutPipe = true;
    o.stderrPath = box.Path("peer-" + codeSet + ".err");
    child_.reset(new Child(o));
    // "corbaloc::1.2@127.0.0.1:<port>/VtQS"
    std::string rest;
    if (!child_->WaitForLine("vtqsd: ready ", 30000, &rest)) return;
    const size_t slash = rest.rfind('/');
    const size_t colon = rest.rfind(':', slash);
    if (slash == std::string::npos || colon == std::string::npos) return;
    port_ = rest.substr(colon + 1, slash - colon - 1);
    const std::string ior = ReadFile(iorFile);
    ior_ = ior.substr(0, ior.find('\n'));
  }
  bool ok() const { return !ior_.empty(); }
  const std::string& ior() const { return ior_; }
  std::string Giop12() const {
    return "corbaloc::1.2@127.0.0.1:" + port_ + "/VtQS";
  }
  std::string Giop10() const {
    return "corbaloc::127.0.0.1:" + port_ + "/VtQS";
  }

 private:
  std::unique_ptr<Child> child_;
  std::string port_, ior_;
};

std::map<std::string, std::string> Locale(const std::string& name) {
  return {{"LC_ALL", name}, {"LC_CTYPE", name}, {"LANG", name}};
}

class E2eCodeSet : public ::testing::Test {
 protected:
  void SetUp() override { box_.WriteTraceIni(FileModeTrace(1)); }
  // One run against reference; expects an ASCII run's outcome and report.
  void ExpectReport(const std::string& reference, const std::string& want,
                    const std::map<std::string, std::string>& env,
                    const std::string& what) {
    box_.WriteFwDomain(reference, 10000);
    remove(report_.c_str());
    const RunResult run = RunRoster(box_, {"-f", report_}, env);
    EXPECT_TRUE(run.exited && run.code == 0) << what << ": " << run.code;
    EXPECT_EQ(kCompleted, run.out) << what;
    EXPECT_EQ("", run.err) << what;
    EXPECT_EQ(want, ReadFile(report_)) << what;
  }
  std::vector<std::string> Trace() const {
    return TraceTexts(ParseTrace(ReadFile(TraceFile(box_))));
  }

  Sandbox box_;
  std::string report_ = box_.Path("report.csv");
};

TEST_F(E2eCodeSet, EveryPeerAndLocaleGivesTheSameUtf8Report) {
  const std::vector<Node> all = AllNodes();
  Peer utf8(box_, "UTF-8", all);
  Peer latin1(box_, "ISO-8859-1", LatinNodes());
  ASSERT_TRUE(utf8.ok() && latin1.ok());
  Qsd qsd(box_);
  std::vector<std::string> edit;
  for (const Node& n : all) {
    edit.insert(edit.end(),
                {"--add-node", n.moid, "--prop", "1500053=" + n.name, "--prop",
                 "100020003=" + n.state, "--prop", "-1500055=" + n.addr});
  }
  edit.push_back("--no-serve");
  qsd.Edit(edit);
  const std::string served = qsd.Start();
  ASSERT_EQ(0u, served.find("corbaloc::1.2@127.0.0.1:")) << served;

  const std::vector<std::pair<std::string, std::string>> targets = {
      {"UTF-8 peer, IOR", utf8.ior()},
      {"UTF-8 peer, GIOP 1.2", utf8.Giop12()},
      {"vtqsd, its ready line", served}};
  const std::vector<std::pair<std::string, std::string>> latinTargets = {
      {"ISO-8859-1 peer, IOR", latin1.ior()},
      {"ISO-8859-1 peer, GIOP 1.2", latin1.Giop12()}};
  // The trace's per-node records too carry the values' UTF-8 bytes.
  box_.WriteTraceIni(FileModeTrace(3));
  const Node& japanese = all.back();
  for (const char* locale : {"C", "C.UTF-8", "ja_JP.eucJP", "ja_JP.SJIS"}) {
    for (const auto& t : targets) {
      remove(TraceFile(box_).c_str());
      ExpectReport(t.second, ReportOf(all), Locale(locale),
                   t.first + " in " + locale);
      EXPECT_TRUE(
          Has(Trace(), "  _GetNodeInfo() lProp=1500053, Prop:" + japanese.name))
          << t.first << " in " << locale;
    }
    for (const auto& t : latinTargets) {
      ExpectReport(t.second, ReportOf(LatinNodes()), Locale(locale),
                   t.first + " in " + locale);
    }
  }
}

TEST_F(E2eCodeSet, LatinOnePeerHoldingEAcuteGivesItsUtf8Bytes) {
  Peer latin1(box_, "ISO-8859-1", {{"n1", "\xC3\xA9", "1", "a"}});
  ASSERT_TRUE(latin1.ok());
  ExpectReport(latin1.Giop12(), "\"\xC3\xA9\",\"a\",1\r\n", {}, "GIOP 1.2");
}

TEST_F(E2eCodeSet, OrbSettingsInTheEnvironmentChangeNothing) {
  const std::vector<Node> all = AllNodes();
  Peer utf8(box_, "UTF-8", all);
  ASSERT_TRUE(utf8.ok());
  const std::string cfg = box_.Path("omniORB.cfg");
  WriteFile(cfg,
            "traceLevel = 25\nnativeCharCodeSet = ISO-8859-1\n"
            "maxGIOPConnectionPerServer = 0\n");
  const std::vector<std::map<std::string, std::string>> envs = {
      {{"ORBtraceLevel", "25"}},
      {{"ORBnativeCharCodeSet", "ISO-8859-1"}},
      {{"ORBmaxGIOPConnectionPerServer", "0"}},
      {{"ORBclientCallTimeOutPeriod", "1"}},
      {{"OMNIORB_CONFIG", cfg}},
      {{"OMNIORB_USEHOSTNAME", "nowhere.invalid"}}};
  for (const auto& env : envs) {
    ExpectReport(utf8.ior(), ReportOf(all), env, env.begin()->first);
  }
}

TEST_F(E2eCodeSet, Giop10PassesBytesAsTheServiceSendsThem) {
  // GIOP 1.0 negotiates no code set: vtqsd's UTF-8 arrives whole, Japanese
  // identifiers included, and a Latin-1 service's "\xE9" stays that byte.
  const std::vector<Node> all = AllNodes();
  Qsd qsd(box_);
  std::vector<std::string> edit;
  for (const Node& n : all) {
    edit.insert(edit.end(),
                {"--add-node", n.moid, "--prop", "1500053=" + n.name, "--prop",
                 "100020003=" + n.state, "--prop", "-1500055=" + n.addr});
  }
  edit.push_back("--no-serve");
  qsd.Edit(edit);
  std::string giop10 = qsd.Start();
  giop10.erase(giop10.find("1.2@"), 4);
  ExpectReport(giop10, ReportOf(all), {}, "vtqsd over GIOP 1.0");

  Peer latin1(box_, "ISO-8859-1", {{"n1", "\xC3\xA9", "1", "a"}});
  ASSERT_TRUE(latin1.ok());
  ExpectReport(latin1.Giop10(), "\"\xE9\",\"a\",1\r\n", {},
               "ISO-8859-1 peer over GIOP 1.0");
}

TEST_F(E2eCodeSet, TextAPeerCannotSendFailsItsNodeAsDataConversion) {
  // omniORB at UTF-8 takes GIOP 1.0 for ISO-8859-1 and cannot send the
  // euro sign in it: that node's query fails with DATA_CONVERSION.
  Peer utf8(
      box_, "UTF-8",
      {{"n-ascii", "plain", "1", "a"}, {"n-euro", "\xE2\x82\xAC", "2", "b"}});
  ASSERT_TRUE(utf8.ok());
  box_.WriteFwDomain(utf8.Giop10(), 10000);
  const RunResult run = RunRoster(box_, {"-f", report_});
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(
      "vtroster: warning: 1 of 2 nodes were skipped (see the trace)\n"
      "vtroster:   n-euro: DATA_CONVERSION (minor 0x4f4d0001)\n",
      run.err);
  EXPECT_NE(std::string::npos, ReadFile(report_).find("\"plain\",\"a\",1\r\n"));
  const std::vector<std::string> trace = Trace();
  EXPECT_TRUE(Has(trace,
                  "ERROR: CORBA system exception occured(eid=IDL:omg.org/"
                  "CORBA/DATA_CONVERSION:1.0,minor=0x4f4d0001)"));
  EXPECT_TRUE(Has(trace, "_VtRosterGetNodeInfo() n-euro is not exist."));
}

TEST_F(E2eCodeSet, ShiftJisReportNameWithABackslashTrailByte) {
  // 0x95 0x5C is one character in Shift_JIS; its second byte is no
  // directory separator.
  Peer utf8(box_, "UTF-8", LatinNodes());
  ASSERT_TRUE(utf8.ok());
  const std::string name = "rep\x95\x5C.csv";
  box_.WriteFwDomain(utf8.ior(), 10000);
  const RunResult run = RunRoster(box_, {"-f", name}, Locale("ja_JP.SJIS"));
  EXPECT_TRUE(run.exited && run.code == 0) << run.code;
  EXPECT_EQ(kCompleted, run.out);
  EXPECT_EQ(ReportOf(LatinNodes()), ReadFile(box_.Path("work/" + name)));
}

}  // namespace
}  // namespace e2e
