// The helpers against the real trace module in file mode: their failure
// records must land in the channel-4 trace file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "nmregutil/nmregutil.h"
#include "nmutil/nmreg_testing.h"
#include "trace/nmtrc.h"
#include "platform/runcontext.h"
#include "trace/vtruncontext.h"

namespace {

// Changes the current directory for the life of the object.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& dir) {
    if (getcwd(saved_, sizeof(saved_)) == nullptr) saved_[0] = '\0';
    if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir;
  }
  ~WorkingDirectory() {
    if (saved_[0] != '\0' && chdir(saved_) != 0) ADD_FAILURE() << "chdir back";
  }

 private:
  char saved_[4096];
};

TEST(NMregUtilTraceTest, FailureRecordReachesTheChannelFourFile) {
  nmtest::TestInstall install(NMregTestLayout());
  install.WriteRegistryText(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]\r\n"
      "\"DM FullPathName\"=" +
      RegQuote(install.root()) + "\r\n");
  install.WriteFile("doradove/etc/vtnm.ini",
                    "[TRACE]\r\noriginal=1\r\ndir=" + install.root() + "\r\n");
  // File-mode set-up clears .\VtTrace1..9.txt of the current directory:
  // keep that inside the temp directory.
  WorkingDirectory inTemp(install.root());
  std::optional<vtplat::ScopedRun<VtRunContext>> freshTrace;
  freshTrace.emplace();
  ASSERT_EQ(1, NMtrcInit(1, nullptr));

  CString text;
  EXPECT_EQ(0, NMregGetString(NMREG_KEY_RIRAVI, "Value", &text));
  freshTrace.reset();

  std::ifstream in(install.root() + "/NM01_GUI/VtTrace4.txt", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_NE(std::string::npos,
            content.str().find("ERROR: RegOpenKeyEx() failed(RC=2)."))
      << content.str();
  EXPECT_NE(std::string::npos, content.str().find("nmutil")) << content.str();
}

}  // namespace
