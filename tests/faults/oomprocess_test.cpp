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
#include <cstdio>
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

// vtroster -f report with its address space limited to kib KiB, and with
// its stack limit (the default size of new threads' stacks too) at
// stackKib KiB unless that is 0.
Limited RunLimited(const Sandbox& box, const std::string& report, long kib,
                   long stackKib = 0) {
  std::string limits = "ulimit -v " + std::to_string(kib);
  if (stackKib > 0) limits += " && ulimit -s " + std::to_string(stackKib);
  Child::Options o;
  o.args = {"/bin/sh", "-c", limits + " && exec \"$0\" -f \"$1\"",
            BinaryPath("vtroster"), report};
  o.env = RosterEnv(box);
  // Where omniORB's scavenger thread could not be started, its shutdown
  // waits one scan period for it: 1 s instead of 5 keeps the sweeps short.
  o.env["ORBscanGranularity"] = "1";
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
  run.code = run.exited ? WEXITSTATUS(child.status())
                        : 128 + WTERMSIG(child.status());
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
    std::vector<std::string> texts = TraceTexts(
        ParseTrace(ReadFile(TraceFile(box))));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(0u, texts.back().rfind("ERROR: out of memory (", 0))
        << texts.back();
    EXPECT_EQ(texts.end(), std::find(texts.begin(), texts.end(),
                                     "****[End]:vtroster (return:0) ****"));
    qsd.Stop();
  }
}

// Wherever the limit makes the first allocation fail (the ORB's set-up,
// a connection being opened or released on a worker of the query window,
// an answer, a record, the report), the run ends as out of memory does or
// completes; it is never ended by std::terminate. Limits below what the
// dynamic loader and the libraries' start-up need never reach vtroster and
// are passed over.
TEST(OutOfMemoryProcess, EveryAddressSpaceLimitEndsWithADefinedResult) {
#ifdef VT_SANITIZED
  GTEST_SKIP() << "sanitizer build";
#endif
  Sandbox box;
  box.WriteTraceIni(FileModeTrace(1));
  Qsd qsd(box);
  qsd.Edit({"--generate", "300", "--no-serve"});
  box.WriteFwDomain(qsd.Start(), 60000);
  const std::string report = box.Path("report.csv");
  int started = 0;
  int completed = 0;
  // With the usual stack limit the ORB's own thread (an 8 MB stack) cannot
  // be started below about 17 MB, and the run goes on without it; the limits
  // just above that leave little for the rest. With 1 MiB stacks, in finer
  // steps, the limits reach from the loader's need through the ORB's
  // set-up to the run's own blocks, whatever their sizes.
  struct Sweep {
    long stackKib;
    long from;
    long to;
    long step;
  };
  const Sweep sweeps[] = {{0, 14000, 30000, 500}, {1024, 6000, 20000, 100}};
  for (const Sweep& sweep : sweeps) {
    for (long kib = sweep.from; kib <= sweep.to; kib += sweep.step) {
      SCOPED_TRACE("ulimit -v " + std::to_string(kib) + ", ulimit -s " +
                   std::to_string(sweep.stackKib));
      WriteFile(report, kEarlier);
      std::remove(TraceFile(box).c_str());
      Limited run = RunLimited(box, report, kib, sweep.stackKib);
      // The dynamic loader's own failures: a library it cannot map, or the
      // first thread's TLS it cannot allocate.
      const std::string err = ReadFile(box.Path("roster.err"));
      if (run.exited && run.code == 127 &&
          (err.find("error while loading shared libraries") !=
               std::string::npos ||
           err.find("cannot allocate TLS data structures") !=
               std::string::npos)) {
        continue;
      }
      // A library's own start-up (omniORB's thread library allocates in a
      // static constructor) can run out before vtroster's code runs at all;
      // its first act is the start record.
      if (!run.exited && run.out.empty() &&
          ReadFile(TraceFile(box)).find("****[START]:vtroster called.****") ==
              std::string::npos) {
        continue;
      }
      ++started;
      ASSERT_TRUE(run.exited) << "ended by signal " << run.code - 128 << ": "
                              << ReadFile(box.Path("roster.err"));
      if (run.code == 0) {
        ++completed;
        EXPECT_EQ("vtroster: Completed.\n", run.out);
        std::string lines = ReadFile(report);
        EXPECT_EQ(300, std::count(lines.begin(), lines.end(), '\n'));
      } else {
        EXPECT_EQ(4, run.code);
        EXPECT_EQ(kSystemError, run.out);
        EXPECT_EQ(kEarlier, ReadFile(report));
      }
    }
  }
  EXPECT_GT(started, completed);  // some limits did run out of memory
  EXPECT_GT(completed, 0);        // and the largest ones did not
  qsd.Stop();
}

// Under every address-space limit, window 64 gives what window 1 gives:
// the same report where window 1 completes (the window takes only the
// address space that the rest of the run does not need, and none where
// that is all there is), and the out-of-memory ending with its record
// where window 1 runs out too.
TEST(OutOfMemoryProcess, WindowCompletesWhereverOneAtATimeDoes) {
#ifdef VT_SANITIZED
  GTEST_SKIP() << "sanitizer build";
#endif
  const int kNodes = 10000;
  Sandbox box;
  box.WriteTraceIni(FileModeTrace(1));
  Qsd qsd(box);
  qsd.Generate(kNodes);
  const std::string reference = qsd.Start();
  const std::string report = box.Path("report.csv");
  std::string want;
  for (int i = 1; i <= kNodes; ++i) want += GeneratedLine(i);
  int completed = 0;
  int failed = 0;
  int narrowed = 0;  // window 64 completed with fewer workers
  int whole = 0;     // and with all of them
  // From where one at a time runs out, through limits that leave the
  // window some of its workers, to ones that leave it all of them.
  for (long kib = 10000; kib <= 130000; kib += 10000) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    Limited at[2];
    std::string reports[2];
    std::vector<std::string> texts[2];
    const int windows[2] = {1, 64};
    for (int k = 0; k < 2; ++k) {
      box.WriteFwIni("[FW1]\r\nQueryService=" + reference +
                     "\r\nCallTimeout=60000\r\nQueryWindow=" +
                     std::to_string(windows[k]) + "\r\n");
      WriteFile(report, kEarlier);
      std::remove(TraceFile(box).c_str());
      at[k] = RunLimited(box, report, kib, 1024);
      reports[k] = ReadFile(report);
      texts[k] = TraceTexts(ParseTrace(ReadFile(TraceFile(box))));
    }
    bool narrower = false;
    for (const std::string& t : texts[1])
      narrower = narrower || t.rfind("WARNING: QueryWindow=64, ", 0) == 0;
    (narrower ? narrowed : whole) += at[1].code == 0;
    if (at[0].exited && at[0].code == 0) {
      ++completed;
      EXPECT_TRUE(at[1].exited);
      EXPECT_EQ(0, at[1].code);
      EXPECT_EQ(kCompleted, at[1].out);
      EXPECT_TRUE(want == reports[1]) << "the report differs";
    } else if (at[0].exited && at[0].code == 4 && !texts[0].empty() &&
               texts[0].back().rfind("ERROR: out of memory (", 0) == 0) {
      ++failed;
      ASSERT_TRUE(at[1].exited);
      if (at[1].code == 0) {
        EXPECT_TRUE(want == reports[1]) << "the report differs";
      } else {
        EXPECT_EQ(4, at[1].code);
        EXPECT_EQ(kEarlier, reports[1]);
        ASSERT_FALSE(texts[1].empty());
        EXPECT_EQ(0u, texts[1].back().rfind("ERROR: out of memory (", 0))
            << texts[1].back();
      }
    }
  }
  EXPECT_GT(completed, 0);
  EXPECT_GT(failed, 0);
  EXPECT_GT(narrowed, 0);
  EXPECT_GT(whole, 0);
  qsd.Stop();
}

}  // namespace
}  // namespace e2e
