// A whole run of the built vtroster against vtqsd under valgrind's
// memcheck: no definite leak and no memory error. Skipped where valgrind
// is missing, and in the sanitizer build (the two do not mix).
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {
namespace {

// Tries the PATH entries in order and returns the first "<entry>/valgrind" this process may
// execute, or an empty string, on which the test skips.
std::string FindValgrind() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // An end past the last colon is set to the size, so the next start is size + 1 and ends the
  // loop: "/a:/b" (size 5) gives starts 0, 3 and 6.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/valgrind";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

TEST(Memcheck, FullRunHasNoDefiniteLeakAndNoMemoryError) {
#ifdef VT_SANITIZED
  GTEST_SKIP() << "sanitizer build";
#endif
  std::string valgrind = FindValgrind();
  if (valgrind.empty()) GTEST_SKIP() << "valgrind not installed";

  Sandbox box;
  box.WriteTraceIni(FileModeTrace(3));
  Qsd qsd(box);
  qsd.Generate(25);
  qsd.Edit({"--set-fault", "vtnode-000004", "result-empty", "-1"});
  box.WriteFwDomain(qsd.Start(), 60000);
  const std::string report = box.Path("report.csv");
  const std::string log = box.Path("memcheck.log");

  const char* source = std::getenv("VT_SOURCE_DIR");
  // Must come before the suppressions path is built, since a std::string cannot be made from a
  // null pointer.
  ASSERT_TRUE(source != nullptr) << "VT_SOURCE_DIR not set";
  Child::Options o;
  // Valgrind takes the options before the program's path; those after it go to vtroster. Definite
  // leaks count as errors, and any error turns the exit status into 99.
  o.args = {valgrind,
            "--tool=memcheck",
            "--leak-check=full",
            "--suppressions=" + std::string(source) + "/scripts/valgrind.supp",
            "--show-leak-kinds=definite",
            "--errors-for-leak-kinds=definite",
            "--error-exitcode=99",
            "--log-file=" + log,
            BinaryPath("vtroster"),
            "-f",
            report};
  o.env = RosterEnv(box);
  o.cwd = box.work();
  o.stdoutPath = box.Path("roster.out");
  o.stderrPath = box.Path("roster.err");
  Child roster(o);
  ASSERT_TRUE(roster.Wait(240000)) << "memcheck run did not end";
  ASSERT_TRUE(WIFEXITED(roster.status()));
  // Without memcheck errors valgrind passes on vtroster's own status, so 0 vouches for both; on
  // failure the log shows the findings.
  EXPECT_EQ(0, WEXITSTATUS(roster.status())) << ReadFile(log);
  EXPECT_EQ("vtroster: Completed.\n", ReadFile(box.Path("roster.out")));
  std::string lines = ReadFile(report);
  EXPECT_EQ(24, std::count(lines.begin(), lines.end(), '\n'));
  qsd.Stop();
}

}  // namespace
}  // namespace e2e
