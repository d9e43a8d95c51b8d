/*
 * Checks that a TestTree makes its directories, variables and files, restores the process
 * afterwards, and reports a failed write in the way its options ask. The state is compared before,
 * during and after the tree's life.
 */
#include "platform/testtree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

#include "platform/testfile.h"

namespace fs = std::filesystem;
using vtplat::TestTree;
using vtplat::TestTreeOptions;

namespace {

// Gives unset variables a visible text, so that they differ from empty ones in a comparison.
std::string Get(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "<unset>";
}

}  // namespace

TEST(TestTree, LaysOutThePathsItIsGivenAndPutsEverythingBack) {
  ::setenv("VT_TREE_A", "before", 1);
  ::unsetenv("VT_TREE_B");
  const std::string cwd = fs::current_path().string();
  std::string root;
  {
    // The inner scope ends the tree's life before the checks on what was restored.
    TestTreeOptions o;
    o.dirs = {"x/y", "z"};
    o.envPaths = {{"VT_TREE_A", "x/y/file"}, {"VT_TREE_B", "z"}};
    o.enterDir = "w/v";
    TestTree tree(o);
    root = tree.root();
    EXPECT_TRUE(fs::is_directory(tree.Path("x/y")));
    EXPECT_TRUE(fs::is_directory(tree.Path("z")));
    // canonical resolves links in the temp path, as the system does for the current directory; the
    // plain strings could differ.
    EXPECT_EQ(fs::canonical(tree.Path("w/v")), fs::current_path());
    EXPECT_EQ(root + "/x/y/file", Get("VT_TREE_A"));
    EXPECT_EQ(root + "/z", Get("VT_TREE_B"));
    ASSERT_TRUE(tree.WriteFile("deep/er/f.txt", "bytes"));
    EXPECT_EQ("bytes", vtplat::ReadFileBytes(tree.Path("deep/er/f.txt")));
    tree.RemoveFile("deep/er/f.txt");
    EXPECT_FALSE(fs::exists(tree.Path("deep/er/f.txt")));
    // The test took the rights away: the tree must still go.
    ::chmod(root.c_str(), 0);
  }
  EXPECT_EQ(cwd, fs::current_path().string());
  EXPECT_EQ("before", Get("VT_TREE_A"));
  EXPECT_EQ("<unset>", Get("VT_TREE_B"));
  EXPECT_FALSE(fs::exists(root));
  ::unsetenv("VT_TREE_A");
}

TEST(TestTree, AFailedWriteIsFalseOrThrowsAsAsked) {
  for (bool throws : {false, true}) {
    TestTreeOptions o;
    o.throwOnWriteFailure = throws;
    TestTree tree(o);
    // Makes d an empty regular file, so d/f can be neither given a parent directory nor opened.
    ASSERT_TRUE(tree.WriteFile("d", ""));
    // A file stands where a directory of the path would go.
    if (throws) {
      EXPECT_THROW(tree.WriteFile("d/f", "x"), std::runtime_error);
    } else {
      EXPECT_FALSE(tree.WriteFile("d/f", "x"));
    }
  }
}
