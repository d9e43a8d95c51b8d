// Out of memory inside the ORB, the C++ library or the foundation classes
// of the built vtroster: the address space of the child is limited
// (RLIMIT_AS) and vtqsd answers with values too big for it. Whichever
// allocation fails, the run ends with the lists freed, a level-1 record,
// the system error line and exit 4, and the report untouched. Left out in
// the sanitizer build, whose shadow memory needs more address space than
// any useful limit leaves.
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace e2e {
namespace {

const char kEarlier[] = "earlier report\r\n";

struct Limited {
  int code = -1;
  bool exited = false;
  std::string out;
};

// vtroster -f report with its address space limited to kib KiB.
Limited RunLimited(const Sandbox& box, const std::string& report, long kib) {
  Child::Options o;
  o.args = {"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" -f \"$1\"",
            BinaryPath("vtroster"), report};
  o.env = RosterEnv(box);
  o.cwd = box.work();
  o.stdoutPath = box.Path("roster.out");
  o.stderrPath = box.Path("roster.err");
  Child child(o);
  Limited run;
  if (!child.Wait(120000)) {
    ADD_FAILURE() << "vtroster did not end";
    return run;
  }
  run.exited = WIFEXITED(child.status());
  run.code = run.exited ? WEXITSTATUS(child.status()) : 128 + WTERMSIG(child.status());
  run.out = ReadFile(o.stdoutPath);
  return run;
}

TEST(OutOfMemoryProcess, AnswerTooBigForTheAddressSpaceEndsWithTheSystemError) {
#ifdef VT_SANITIZED
  GTEST_SKIP() << "sanitizer build";
#endif
  struct Case {
    const char* name;
    const char* target;
    const char* fault;  // huge-value
    long kib;
  };
  // The enumeration's answer carries 2 x 80 MB; a node's answer 200 MB.
  // The limits leave room for the run itself, not for the answer or for
  // the strings made from it.
  const Case cases[] = {
      {"enumeration in the ORB", "*enum*", "1500053=80000000", 200000},
      {"node query in the ORB", "vtnode-000002", "1500053=200000000", 180000},
      {"node value in the foundation classes", "vtnode-000002",
       "1500053=200000000", 400000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.WriteTraceIni(FileModeTrace(1));
    Qsd qsd(box);
    qsd.Generate(3);
    qsd.Edit({"--set-fault", c.target, "huge-value", c.fault});
    box.WriteFwDomain(qsd.Start(), 60000);
    const std::string report = box.Path("report.csv");
    WriteFile(report, kEarlier);
    Limited run = RunLimited(box, report, c.kib);
    EXPECT_TRUE(run.exited) << "ended by signal " << run.code - 128;
    EXPECT_EQ(4, run.code);
    EXPECT_EQ(kSystemError, run.out);
    EXPECT_EQ(kEarlier, ReadFile(report));
    std::vector<std::string> texts = TraceTexts(ParseTrace(ReadFile(TraceFile(box))));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(0u, texts.back().rfind("ERROR: out of memory (", 0)) << texts.back();
    EXPECT_EQ(texts.end(), std::find(texts.begin(), texts.end(),
                                     "****[End]:vtroster (return:0) ****"));
    qsd.Stop();
  }
}

}  // namespace
}  // namespace e2e
