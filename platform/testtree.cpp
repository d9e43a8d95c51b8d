/*
 * Lays out a temporary tree from the given options and undoes its changes to the process when it
 * goes. The constructor makes the directories, then sets the variables, then enters enterDir; the
 * destructor leaves that directory before the variables are restored and the tree is removed. File
 * writes go through WriteBytes, and Written decides between false and an exception.
 */
#include "platform/testtree.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vtplat {

namespace {

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

ScopedSetenv::ScopedSetenv(const std::string& name, const char* value)
    : name_(name) {
  // Copied at once, because the setenv below may invalidate the pointer.
  if (const char* old = std::getenv(name_.c_str())) {
    had_ = true;
    saved_ = old;
  }
  if (value) ::setenv(name_.c_str(), value, 1);
  else ::unsetenv(name_.c_str());
}

ScopedSetenv::~ScopedSetenv() {
  if (had_) ::setenv(name_.c_str(), saved_.c_str(), 1);
  else ::unsetenv(name_.c_str());
}

TestTree::TestTree(const TestTreeOptions& o)
    : throwOnWriteFailure_(o.throwOnWriteFailure) {
  std::error_code ec;
  for (const std::string& d : o.dirs) fs::create_directories(Path(d), ec);
  if (!o.enterDir.empty()) fs::create_directories(Path(o.enterDir), ec);
  // Only the path is put in the variable; nothing is created at rel.
  for (const auto& [name, rel] : o.envPaths)
    env_.push_back(std::make_unique<ScopedSetenv>(name, Path(rel).c_str()));
  if (!o.enterDir.empty()) {
    // Also the mark that a directory was entered: the destructor goes back only when this is not
    // empty.
    savedCwd_ = fs::current_path().string();
    fs::current_path(Path(o.enterDir));
  }
}

TestTree::~TestTree() {
  std::error_code ec;
  if (!savedCwd_.empty()) fs::current_path(savedCwd_, ec);
  // Last set, first restored: a variable named twice gets its first value
  // back.
  while (!env_.empty()) env_.pop_back();
  // A test may have taken the rights to the tree away; without them the
  // tree could not be removed.
  fs::permissions(root(), fs::perms::owner_all, fs::perm_options::add, ec);
}

bool TestTree::Written(bool ok, const std::string& path) const {
  if (!ok && throwOnWriteFailure_)
    throw std::runtime_error("cannot write " + path);
  return ok;
}

bool TestTree::WriteFile(const std::string& rel,
                         const std::string& bytes) const {
  return Written(WriteBytes(Path(rel), bytes), Path(rel));
}

void TestTree::RemoveFile(const std::string& rel) const {
  // The result is dropped, so a file that is not there is no error.
  std::remove(Path(rel).c_str());
}

}  // namespace vtplat
