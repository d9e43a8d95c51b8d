#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

// A test that sets up no installation of its own must not read the
// machine's registry file or reach its trace service: the test main points
// both into a scratch directory where neither exists.
TEST(TestMain, RegistryAndTraceSocketLieWhereNothingIsInstalled) {
  std::string dirs[2];
  int i = 0;
  for (const char* name : {"VTSUITE_REGISTRY", "VTSUITE_TRACE_SOCKET"}) {
    SCOPED_TRACE(name);
    const char* value = std::getenv(name);
    ASSERT_NE(value, nullptr);
    std::string path(value);
    EXPECT_NE(path, "/etc/vtsuite/registry.reg");
    EXPECT_NE(path, "/dev/log");
    struct stat st;
    EXPECT_NE(0, ::lstat(path.c_str(), &st)) << path << " exists";
    std::string& dir = dirs[i++];
    dir = path.substr(0, path.rfind('/'));
    ASSERT_EQ(0, ::stat(dir.c_str(), &st)) << dir;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
  }
  EXPECT_EQ(dirs[0], dirs[1]);  // the program's own scratch directory
}

}  // namespace
