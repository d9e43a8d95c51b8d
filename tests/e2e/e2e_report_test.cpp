// The report file: its bytes for ordinary, odd and failing nodes, and the
// runs whose report cannot be written.
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace e2e {
namespace {

const char kCompleted[] = "vtroster: Completed.\n";
const char kSystemError[] = "vtroster: ERROR: The system error occurred.\n";

bool Has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class E2eReport : public ::testing::Test {
 protected:
  void SetUp() override { box_.WriteTraceIni(FileModeTrace(3)); }
  void Serve() { box_.WriteFwDomain(qsd_.Start(), 10000); }
  std::vector<std::string> Trace() const {
    return TraceTexts(ParseTrace(ReadFile(TraceFile(box_))));
  }

  Sandbox box_;
  Qsd qsd_{box_};
  std::string report_ = box_.Path("report.csv");
};

TEST_F(E2eReport, OneLinePerAnsweringNodeInFrameworkOrderByteForByte) {
  qsd_.Edit({"--generate", "3", "--no-serve"});
  qsd_.Edit({
      "--add-node", "odd-empty", "--prop", "1500053=", "--prop", "100020003=",
      "--prop", "-1500055=",
      "--add-node", "odd-quote", "--prop", "1500053=a\"b,c", "--prop",
      "100020003=7", "--prop", "-1500055=x,\"y\"",
      "--add-node", "odd-missing", "--prop", "1500053=only",
      "--add-node", "", "--prop", "1500053=anonymous", "--prop",
      "100020003=9", "--prop", "-1500055=10.9.9.9",
      "--add-node", "odd-extra", "--prop", "1500053=e", "--prop",
      "100020003=5", "--prop", "-1500055=10.5.5.5",
      "--add-node", "fail-system", "--prop", "1500053=s",
      "--add-node", "fail-refused", "--prop", "1500053=r",
      "--add-node", "fail-error", "--prop", "1500053=f",
      "--add-node", "gone", "--prop", "1500053=g",
      "--add-node", "nohit-with-object", "--prop", "1500053=n", "--prop",
      "100020003=3", "--prop", "-1500055=10.3.3.3",
      "--set-fault", "vtnode-000002", "system", "BAD_PARAM",
      "--set-fault", "fail-system", "system", "NO_PERMISSION",
      "--set-fault", "fail-refused", "refused", "5:not now",
      "--set-fault", "fail-error", "result-empty", "-3",
      "--set-fault", "gone", "result-empty", "1",
      "--set-fault", "nohit-with-object", "result", "1",
      "--set-fault", "odd-extra", "extra-prop", "4711=unknown",
  });
  Serve();
  WriteFile(report_, std::string(5000, 'z') + "\r\nold line\r\n");

  RunResult run = RunRoster(box_, {"-f", report_});
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(0, run.code);
  EXPECT_EQ(kCompleted, run.out);
  EXPECT_EQ(
      "\"host-000001\",\"10.0.0.1\",1\r\n"
      "\"host-000003\",\"10.0.0.3\",3\r\n"
      "\"\",\"\",0\r\n"
      "\"a\"b,c\",\"x,\"y\"\",7\r\n"
      "\"only\",\"\",\r\n"
      "\"anonymous\",\"10.9.9.9\",9\r\n"
      "\"e\",\"10.5.5.5\",5\r\n"
      "\"n\",\"10.3.3.3\",3\r\n",
      ReadFile(report_));

  std::vector<std::string> texts = Trace();
  for (const char* oid : {"vtnode-000002", "fail-system", "fail-refused",
                          "fail-error", "gone"}) {
    EXPECT_TRUE(Has(texts, std::string("_VtRosterGetNodeInfo() ") + oid +
                               " is not exist."))
        << oid;
  }
  EXPECT_TRUE(Has(texts, "_VtRosterGetNodeInfo() odd-quote -> a\"b,c : x,\"y\" : 7"));
  EXPECT_TRUE(Has(texts, "WARNING: invalid property(4711)"));
  EXPECT_EQ("****[End]:vtroster (return:0) ****", texts.back());
}

TEST_F(E2eReport, NothingToListGivesAnEmptyReport) {
  qsd_.Edit({"--generate", "3", "--no-serve"});
  Serve();
  struct Case {
    const char* name;
    std::vector<std::string> fault;
  };
  const std::vector<Case> cases = {
      {"empty enumeration", {"--set-fault", "*enum*", "result-empty", "0"}},
      {"no node answers", {"--set-fault", "*moid*", "result-empty", "-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qsd_.Edit({"--clear-faults"});
    qsd_.Edit(c.fault);
    WriteFile(report_, "an earlier report\r\n");
    RunResult run = RunRoster(box_, {"-f", report_});
    EXPECT_EQ(0, run.code);
    EXPECT_EQ(kCompleted, run.out);
    EXPECT_TRUE(Exists(report_));
    EXPECT_EQ(0, FileSize(report_));
  }
}

TEST_F(E2eReport, ValueOfTheSwitchIsTakenAsItStands) {
  qsd_.Edit({"--generate", "1", "--no-serve"});
  Serve();
  RunResult run = RunRoster(box_, {"-f", "-f"});
  EXPECT_EQ(0, run.code);
  EXPECT_EQ("\"host-000001\",\"10.0.0.1\",1\r\n", ReadFile(box_.Path("work/-f")));
}

TEST_F(E2eReport, ReportThatCannotBeWrittenIsASystemError) {
  qsd_.Edit({"--generate", "2", "--no-serve"});
  Serve();
  struct Case {
    std::string path;
    int ret;
  };
  const std::vector<Case> cases = {
      {"", 2},
      {box_.root(), 21},                       // a directory
      {box_.Path("missing/report.csv"), 2},    // no such directory
      {"/dev/full", 28},                       // no space left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    remove(TraceFile(box_).c_str());
    RunResult run = RunRoster(box_, {"-f", c.path});
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(4, run.code);
    EXPECT_EQ(kSystemError, run.out);
    std::vector<std::string> texts = Trace();
    EXPECT_TRUE(Has(texts, "ERROR: CVtRosterFileInfo::Write() Write Error. File[" +
                               c.path + "], ret[" + std::to_string(c.ret) + "]"));
    EXPECT_TRUE(Has(texts, "ERROR:_VtRosterWriteNodeInfo() failed to write. "
                           "filename=[" + c.path + "]"));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ("ERROR: _VtRosterWriteNodeInfo failed.", texts.back());
  }
  EXPECT_FALSE(Exists(box_.Path("missing")));
}

}  // namespace
}  // namespace e2e
