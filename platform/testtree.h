// A throw-away directory tree for the tests of every module, laid out from
// paths its user gives. Linked from vt_platform_testing; never part of a
// program. What the tree holds (an installation's files) is the business
// of the module that defines that layout; this builder only makes
// directories and files, points environment variables into the tree and
// enters a directory of it, and puts all of that back when it goes.
#ifndef VT_PLATFORM_TESTTREE_H
#define VT_PLATFORM_TESTTREE_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/testenv.h"

namespace vtplat {

// Sets (or, with a null value, unsets) one environment variable and puts
// back what stood before when the object goes.
class ScopedSetenv {
 public:
  ScopedSetenv(const std::string& name, const char* value);
  ~ScopedSetenv();
  ScopedSetenv(const ScopedSetenv&) = delete;
  ScopedSetenv& operator=(const ScopedSetenv&) = delete;

 private:
  std::string name_;
  std::string saved_;
  bool had_ = false;
};

// Every path is relative to the tree's root.
struct TestTreeOptions {
  // Directories made (with their parents) when the tree is laid out.
  std::vector<std::string> dirs;
  // Each variable names its path in the tree while the tree lives.
  std::vector<std::pair<std::string, std::string>> envPaths;
  // Made and entered as the current directory while the tree lives (the
  // previous one is restored); empty: the current directory stays.
  std::string enterDir;
  // A writer that cannot write throws std::runtime_error instead of
  // returning false (for tests that cannot go on without their files).
  bool throwOnWriteFailure = false;
};

class TestTree {
 public:
  explicit TestTree(const TestTreeOptions& options = TestTreeOptions());
  // Restores the current directory and the variables, then removes the
  // tree, also when a test took the rights to it away.
  ~TestTree();
  TestTree(const TestTree&) = delete;
  TestTree& operator=(const TestTree&) = delete;

  // The temp root, without a trailing slash.
  const std::string& root() const { return dir_.path(); }
  std::string Path(const std::string& rel) const { return dir_.File(rel); }

  // Writes root()/rel (replacing it), creating the directories on the
  // way; false when it cannot (or throws, see throwOnWriteFailure).
  bool WriteFile(const std::string& rel, const std::string& bytes) const;
  // Removes root()/rel if it is there.
  void RemoveFile(const std::string& rel) const;

 protected:
  // ok, or the failure to write path as throwOnWriteFailure says.
  bool Written(bool ok, const std::string& path) const;

 private:
  TempDir dir_;  // destroyed after the body of the destructor has run
  bool throwOnWriteFailure_;
  std::string savedCwd_;
  std::vector<std::unique_ptr<ScopedSetenv>> env_;
};

}  // namespace vtplat

#endif
