#include "nmutil/nmregexplain.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "nmutil/nmreg.h"
#include "nmutil/nmreg_testing.h"
#include "platform/env.h"
#include "platform/testenv.h"
#include "platform/runcontext.h"

namespace {

class NMregExplain : public ::testing::Test {
 protected:
  std::string Explain(unsigned int maxLength = 256, int* result = nullptr) {
    char buf[1024];
    int rc = NMregExplainValue(NMREG_PRODUCT_KEY, "DomainName", maxLength, buf,
                               sizeof buf);
    if (result != nullptr) *result = rc;
    return buf;
  }
  nmtest::TestInstall install_{NMregTestLayout()};
};

// A file that cannot be read names the reason the system gave, which a
// test running as root cannot bring about with permissions.
TEST_F(NMregExplain, UnreadableFileGivesTheErrnoText) {
  vtplat::FaultEnv faults;
  vtplat::ScopedRun<vtplat::RunContext> scoped(&faults);
  faults.Fail(vtplat::EnvOp::kReadWholeFile, EACCES, 0, "registry.reg");
  EXPECT_EQ("registry file " + install_.registry() +
                " cannot be read (Permission denied)",
            Explain());
}

TEST_F(NMregExplain, UsableValueNeedsNoExplanation) {
  ASSERT_TRUE(install_.WriteRegistry({"\"DomainName\"=\"FW1\""}));
  int rc = -1;
  EXPECT_EQ("", Explain(256, &rc));
  EXPECT_EQ(0, rc);
  // The same three-byte value now fails, because a limit of 3 leaves two bytes for text beside the
  // terminator.
  EXPECT_EQ("registry file " + install_.registry() +
                ": value \"DomainName\" is too long (3 bytes, at most 2)",
            Explain(3, &rc));
  EXPECT_EQ(1, rc);
}

TEST_F(NMregExplain, TextIsCutToTheBuffer) {
  // An empty body leaves just the export header: a valid file in which the product key is missing.
  install_.WriteRegistryText("");
  char buf[16];
  EXPECT_EQ(1, NMregExplainValue(NMREG_PRODUCT_KEY, "DomainName", 256, buf,
                                 sizeof buf));
  // Sixteen bytes hold 15 characters and the NUL: the 14 of "registry file " and the first slash
  // of the path.
  EXPECT_EQ("registry file /", std::string(buf));
  EXPECT_EQ(
      1, NMregExplainValue(NMREG_PRODUCT_KEY, "DomainName", 256, nullptr, 0));
}

}  // namespace
