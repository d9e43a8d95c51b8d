// A framework of 100,000 nodes: every node in the report, in order.
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace e2e {
namespace {

// Serves 100,000 generated nodes, runs vtroster on them once and compares the whole report with
// lines built here, so a lost, repeated or swapped node fails.
TEST(E2eLarge, HundredThousandNodes) {
  const int kNodes = 100000;
  Sandbox box;
  Qsd qsd(box);
  qsd.Generate(kNodes);
  box.WriteFwDomain(qsd.Start(), 60000);
  const std::string report = box.Path("report.csv");

  RunResult run = RunRoster(box, {"-f", report}, {}, 280000);
  EXPECT_TRUE(run.exited);
  ASSERT_EQ(0, run.code) << run.err;
  EXPECT_EQ("vtroster: Completed.\n", run.out);

  std::string want;
  want.reserve(static_cast<size_t>(kNodes) * 36);
  for (int i = 1; i <= kNodes; ++i) want += GeneratedLine(i);
  std::string got = ReadFile(report);
  EXPECT_EQ(want.size(), got.size());
  // A plain boolean keeps a mismatch from printing both strings, megabytes each; the sizes above
  // and the first 200 bytes show instead.
  EXPECT_TRUE(want == got) << "first lines: " << got.substr(0, 200);
}

}  // namespace
}  // namespace e2e
