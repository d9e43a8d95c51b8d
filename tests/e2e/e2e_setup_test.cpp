// Runs that end before the first node query: no domain name, no framework,
// no node list. None of them touches the report.
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

// A loopback port that nobody listens on (bound once, then released).
TEST(E2eSetup, NoUsableDomainNameIsASystemErrorWithoutFrameworkContact) {
  Sandbox box;
  // Mode and level are set before any run, because the checks below read the trace file as well as
  // the console output.
  box.WriteTraceIni(FileModeTrace(3));
  // The install path is repeated in every case, so the domain name is the only thing that varies
  // between them.
  const std::string installValue = "\"DM FullPathName\"=\"" + box.install() +
                                   "\"";
  struct Case {
    const char* name;
    std::vector<std::string> values;
  };
  // Absent, empty and too long must all end alike. The limit lies between 255 and 256: a domain of
  // 255 characters gets past this step in the next test and fails later, with exit code 2 instead
  // of 4.
  const std::vector<Case> cases = {
      {"no DomainName", {installValue}},
      {"empty DomainName", {installValue, "\"DomainName\"=\"\""}},
      {"256 characters",
       {installValue, "\"DomainName\"=\"" + std::string(256, 'd') + "\""}},
  };
  const std::string report = box.Path("report.csv");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box.WriteRegistry(c.values);
    // The report is filled before the run, so a run that deletes, truncates or rewrites it shows
    // up in the comparison below.
    WriteFile(report, "earlier\r\n");
    // Without this, the last record could come from the previous case. The result of remove is
    // ignored because there may be no file yet.
    remove(TraceFile(box).c_str());
    RunResult run = RunRoster(box, {"-f", report});
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(4, run.code);
    EXPECT_EQ(kSystemError, run.out);
    EXPECT_EQ("earlier\r\n", ReadFile(report));
    std::vector<std::string> texts = TraceTexts(
        ParseTrace(ReadFile(TraceFile(box))));
    // Calling back() on an empty vector is undefined, so the test has to stop here when no record
    // was parsed.
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ("ERROR: NMregGetDomainName failed.", texts.back());
    EXPECT_FALSE(Has(texts, "CVtRosterFw::Initialize() called(domain=FW1)"));
  }
  {
    SCOPED_TRACE("no registry file at all");
    // RosterEnv still passes this path to the run, so the program is given the name of a registry
    // file that does not exist. The report still holds the bytes from the last pass of the loop.
    remove(box.registry().c_str());
    RunResult run = RunRoster(box, {"-f", report});
    EXPECT_EQ(4, run.code);
    EXPECT_EQ(kSystemError, run.out);
    EXPECT_EQ("earlier\r\n", ReadFile(report));
  }
}

TEST(E2eSetup, UnreachableFrameworkIsAFrameworkError) {
  Sandbox box;
  box.WriteTraceIni(FileModeTrace(3));
  const std::string report = box.Path("report.csv");
  struct Case {
    const char* name;
    std::string fwIni;
    std::string domain;
  };
  // One port serves two cases. In the second it stands under FW2 while the registry names FW1, so
  // the lookup of the section is what fails there, not the connection.
  const std::string port = std::to_string(UnusedPort());
  // The last case has an empty ini and a name of 255 characters, and the trace check below expects
  // that name back in full.
  const std::vector<Case> cases = {
      {"nothing listening",
       "[FW1]\r\nQueryService=corbaloc::127.0.0.1:" + port +
           "/VtQS\r\nCallTimeout=3000\r\n",
       "FW1"},
      {"no section for the domain",
       "[FW2]\r\nQueryService=corbaloc::127.0.0.1:" + port + "/VtQS\r\n",
       "FW1"},
      {"not a reference", "[FW1]\r\nQueryService=not-a-reference\r\n", "FW1"},
      {"255-character domain without a section", "", std::string(255, 'd')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box.WriteFwIni(c.fwIni);
    // Written for each case, since the last one uses a domain other than FW1.
    box.WriteRegistryDomain(c.domain);
    WriteFile(report, "earlier\r\n");
    remove(TraceFile(box).c_str());
    RunResult run = RunRoster(box, {"-f", report}, {}, 60000);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(2, run.code);
    EXPECT_EQ(kFrameworkError, run.out);
    EXPECT_EQ("earlier\r\n", ReadFile(report));
    std::vector<std::string> texts = TraceTexts(
        ParseTrace(ReadFile(TraceFile(box))));
    // This record shows that the domain name was read, which places the failure in the framework
    // step and not in the registry step.
    EXPECT_TRUE(Has(texts, "  Get Domain name : [" + c.domain + "]"));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ("ERROR: CVtRosterFw::Initialize failed.", texts.back());
  }
}

TEST(E2eSetup, EnumerationFailuresAreFrameworkErrors) {
  Sandbox box;
  box.WriteTraceIni(FileModeTrace(3));
  // Declared after box so that it is destroyed first: the server is stopped while its directory
  // and the Sandbox it refers to still exist.
  Qsd qsd(box);
  // Nodes of another class only: the node class has no hit.
  qsd.Edit({"--add-node", "other-1", "--class", "Vt_O:Vt_Mo:Vt_Other", "--prop",
            "1500053=x"});
  // The service picks its port when it starts, so the ini can be written only from the reference
  // that Start returns. The same server then serves all the cases.
  box.WriteFwDomain(qsd.Start(), 10000);
  const std::string report = box.Path("report.csv");
  struct Case {
    const char* name;
    std::vector<std::string> fault;  // on *enum*, empty: none
  };
  const std::vector<Case> cases = {
      {"no hit", {}},
      {"framework error -1", {"result-empty", "-1"}},
      {"unexpected error -2", {"result-empty", "-2"}},
      {"system exception", {"system", "BAD_PARAM"}},
      {"refused", {"refused", "7:busy"}},
  };
  // Each edit is a separate vtqsd process working on the store of the running server. Faults are
  // cleared first so that a case does not inherit the one before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qsd.Edit({"--clear-faults"});
    if (!c.fault.empty()) {
      qsd.Edit({"--set-fault", "*enum*", c.fault[0], c.fault[1]});
    }
    // Here the report is removed instead of filled, to check that a failed run does not create
    // one.
    remove(report.c_str());
    remove(TraceFile(box).c_str());
    RunResult run = RunRoster(box, {"-f", report});
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(2, run.code);
    EXPECT_EQ(kFrameworkError, run.out);
    EXPECT_FALSE(Exists(report));
    std::vector<std::string> texts = TraceTexts(
        ParseTrace(ReadFile(TraceFile(box))));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ("ERROR: GetAllNodeOidList.", texts.back());
    EXPECT_FALSE(Has(texts, "_VtRosterGetNodeInfo() called"));
  }
}

TEST(E2eSetup, IniFilesSavedWithAByteOrderMarkAreReadWhole) {
  // Editors such as older Notepad put a UTF-8 mark before the first
  // section: the trace settings and the domain section must still count.
  Sandbox box;
  Qsd qsd(box);
  qsd.Generate(2);
  const std::string reference = qsd.Start();
  const std::string bom = "\xEF\xBB\xBF";
  const std::string etc = box.install() + "/doradove/etc/";
  // FileModeTrace returns only the key lines, so the section header is added by hand, directly
  // after the three bytes of the mark.
  WriteFile(etc + "vtnm.ini", bom + "[TRACE]\r\n" + FileModeTrace(3));
  WriteFile(etc + "vtnmfw.ini", bom + "[FW1]\r\nQueryService=" + reference +
                                    "\r\nCallTimeout=10000\r\n");
  const std::string report = box.Path("report.csv");
  RunResult run = RunRoster(box, {"-f", report});
  EXPECT_EQ(0, run.code);
  EXPECT_EQ("vtroster: Completed.\n", run.out);
  // Node i has i in its host name, in the last part of its address and in the last column, the
  // same form that GeneratedLine builds.
  EXPECT_EQ(
      "\"host-000001\",\"10.0.0.1\",1\r\n\"host-000002\",\"10.0.0.2\",2\r\n",
      ReadFile(report));
  std::vector<std::string> texts = TraceTexts(
      ParseTrace(ReadFile(TraceFile(box))));
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ("****[End]:vtroster (return:0) ****", texts.back());
}

}  // namespace
}  // namespace e2e
