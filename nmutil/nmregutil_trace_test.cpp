// The helpers against the real trace module in file mode: their failure
// records must land in the channel-4 trace file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "nmutil/nmregutil.h"
#include "nmutil/nmutil_test_util.h"
#include "trace/nmtrc.h"
#include "trace/nmtrc_testing.h"

namespace {

// Only the product key is written, so opening the DoRadove key fails with code 2,
// ERROR_FILE_NOT_FOUND, and the record must carry that number.
TEST(NMregUtilTraceTest, FailureRecordReachesTheChannelFourFile) {
  TempInstall install;
  install.WriteRegistry(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]\r\n"
      "\"DM FullPathName\"=" + RegQuote(install.dir()) + "\r\n");
  // The dir entry points the trace output into the temporary installation, where the test looks
  // for it below.
  install.WriteFile("doradove/etc/vtnm.ini",
                    "[TRACE]\r\noriginal=1\r\ndir=" + install.dir() + "\r\n");
  NMtrcResetForTesting();
  ASSERT_EQ(1, NMtrcInit(1, nullptr));

  CString text;
  EXPECT_EQ(0, NMregGetString(NMREG_KEY_RIRAVI, "Value", &text));
  // The trace file is opened only after this reset, once the test's own tracing is over.
  NMtrcResetForTesting();

  std::ifstream in(install.dir() + "/NM01_GUI/VtTrace4.txt", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::stringstream content;
  content << in.rdbuf();
  // On failure the whole trace file is printed, which shows what was recorded instead.
  EXPECT_NE(std::string::npos,
            content.str().find("ERROR: RegOpenKeyEx() failed(RC=2)."))
      << content.str();
  EXPECT_NE(std::string::npos, content.str().find("nmutil")) << content.str();
}

}  // namespace
