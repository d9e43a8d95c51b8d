// Command-line errors: the usage line and exit code 1, before anything is
// looked up or contacted.
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e2e {
namespace {

struct ArgCase {
  std::vector<std::string> args;
  bool switchRejected;  // "invalid switch ..." traced with args[0]
};

TEST(E2eArgs, WrongArgumentsGiveTheUsageLineAndLeaveTheReport) {
  Sandbox box;
  box.WriteTraceIni(FileModeTrace(3));
  const std::string report = box.Path("report.csv");
  // The first three cases have the wrong number of arguments and trace no switch error. The other
  // five have two arguments but a switch other than exactly "-f": a capital letter, no dash, a
  // dash alone, a doubled letter, another letter.
  const std::vector<ArgCase> cases = {
      {{}, false},
      {{"-f"}, false},
      {{"-f", report, "extra"}, false},
      {{"-F", report}, true},
      {{"f", report}, true},
      {{"-", report}, true},
      {{"-ff", report}, true},
      {{"-x", report}, true},
  };
  for (const ArgCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Written anew for each case, so the comparison below shows that this run neither truncated
    // nor removed an existing report.
    WriteFile(report, "earlier\r\n");
    RunResult run = RunRoster(box, c.args);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(1, run.code);
    EXPECT_EQ("USAGE: vtroster -f filename\n", run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ("earlier\r\n", ReadFile(report));

    // The complete list is compared, so a further record, such as one from a lookup, fails the
    // case.
    std::vector<std::string> want = {"****[START]:vtroster called.****",
                                     "vtroster version " VT_VERSION,
                                     "_VtRosterParamCheck() called"};
    if (c.switchRejected) {
      want.push_back("invalid switch character was specified. " + c.args[0]);
    }
    want.push_back("ERROR: _VtRosterParamCheck failed.");
    EXPECT_EQ(want, TraceTexts(ParseTrace(ReadFile(TraceFile(box)))));
    // Keeps this run's records out of the next case's comparison.
    remove(TraceFile(box).c_str());
  }
}

}  // namespace
}  // namespace e2e
