/*
 * Checks a throw-away installation by reading back what it leaves on disk, in VTSUITE_REGISTRY and
 * in the current directory. The default registry file is compared byte for byte, a second case
 * moves options away from their defaults, and a third checks what destruction undoes. There the
 * inner block ends the object's life, so the assertions after it see the restored state. The
 * variable and the current directory belong to the whole process, so these tests must not overlap
 * within one process.
 */
#include "nmutil/nmtestinstall.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;
using nmtest::TestInstall;
using nmtest::TestInstallOptions;

namespace {

// Null becomes a visible marker, since building a std::string from null is undefined.
const char* Get(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "<unset>";
}

}  // namespace

TEST(TestInstall, DefaultLayoutNamesInstallAndDomain) {
  TestInstall inst;
  EXPECT_EQ(inst.root() + "/install", inst.install());
  std::string reg;
  {
    std::ifstream in(inst.registry(), std::ios::binary);
    reg.assign(std::istreambuf_iterator<char>(in),
               std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]\r\n"
      "\"DM FullPathName\"=\"" +
          inst.root() +
          "/install\"\r\n"
          "\"DomainName\"=\"FW1\"\r\n",
      reg);
  EXPECT_TRUE(fs::is_directory(inst.install() + "/doradove/etc"));
  EXPECT_FALSE(fs::exists(inst.traceIni()));
  EXPECT_FALSE(fs::exists(inst.fwIni()));
  EXPECT_FALSE(fs::exists(inst.work()));
  EXPECT_EQ(inst.registry(), std::string(Get("VTSUITE_REGISTRY")));
}

TEST(TestInstall, OptionsShapeTheTree) {
  TestInstallOptions o;
  o.installDir = "";
  o.domain = "";
  o.traceSection = "original=0\r\n";
  o.fwIni = "[FW1]\r\n";
  o.setRegistryEnv = false;
  ::setenv("VTSUITE_REGISTRY", "/elsewhere.reg", 1);
  {
    TestInstall inst(o);
    EXPECT_EQ(inst.root(), inst.install());
    std::ifstream reg(inst.registry(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(reg)),
                     std::istreambuf_iterator<char>());
    EXPECT_EQ(std::string::npos, text.find("DomainName"));
    std::ifstream ini(inst.traceIni(), std::ios::binary);
    std::string trace((std::istreambuf_iterator<char>(ini)),
                      std::istreambuf_iterator<char>());
    // The option held only the original=0 line; the section header comes from the object.
    EXPECT_EQ("[TRACE]\r\noriginal=0\r\n", trace);
    EXPECT_TRUE(fs::exists(inst.fwIni()));
    // With setRegistryEnv false, the value set before construction must survive while the object
    // lives.
    EXPECT_STREQ("/elsewhere.reg", Get("VTSUITE_REGISTRY"));
  }
  ::unsetenv("VTSUITE_REGISTRY");
}

TEST(TestInstall, RestoresEnvironmentAndDirectoryAndRemovesTree) {
  ::setenv("VTSUITE_REGISTRY", "/before.reg", 1);
  std::string cwd = fs::current_path().string();
  std::string root;
  {
    TestInstallOptions o;
    o.enterWork = true;
    TestInstall inst(o);
    // Copied out, as the object is gone when the path is checked.
    root = inst.root();
    EXPECT_EQ(fs::canonical(inst.work()), fs::current_path());
    ASSERT_TRUE(inst.WriteFile("work/a/b.txt", "x"));
    // The test took the rights away: the tree must still go.
    ::chmod(root.c_str(), 0);
  }
  EXPECT_EQ(cwd, fs::current_path().string());
  EXPECT_STREQ("/before.reg", Get("VTSUITE_REGISTRY"));
  EXPECT_FALSE(fs::exists(root));
  ::unsetenv("VTSUITE_REGISTRY");
}
