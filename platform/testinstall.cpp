/*
 * Builds a temporary installation tree, writes its registry and ini files, and points the process
 * at it. The writers go through WriteBytes and hand the outcome to Written, which gives back false
 * or throws. The constructor lays out files first, then changes the environment and the current
 * directory, and runs the resets last; the destructor runs the resets while those settings still
 * hold and then undoes them. Both settings belong to the whole process, so objects whose lives
 * overlap must go in reverse order of creation.
 */
#include "platform/testinstall.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vtplat {

namespace {

// A directory that cannot be made is not reported by itself: the open after it fails and the
// result is false.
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
  // The old value is copied before setenv can invalidate getenv's pointer. had_ keeps a variable
  // that was set but empty apart from one that was unset.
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

TestInstall::TestInstall(const TestInstallOptions& o)
    : installDir_(o.installDir),
      throwOnWriteFailure_(o.throwOnWriteFailure),
      resets_(o.resets) {
  std::error_code ec;
  if (o.makeEtc) fs::create_directories(install() + "/doradove/etc", ec);
  if (o.makeWork || o.enterWork) fs::create_directories(work(), ec);
  // The writers may throw, and then the destructor's body does not run. They come before the
  // current directory changes, so only members, which clean up after themselves, are left to undo.
  if (o.writeRegistry) WriteRegistryDomain(o.domain);
  if (o.traceSection) WriteTraceIni(*o.traceSection);
  if (o.fwIni) WriteFwIni(*o.fwIni);
  if (o.setRegistryEnv)
    registryEnv_.emplace("VTSUITE_REGISTRY", registry().c_str());
  if (o.enterWork) {
    savedCwd_ = fs::current_path().string();
    fs::current_path(work());
  }
  for (void (*reset)() : resets_) reset();
}

TestInstall::~TestInstall() {
  for (auto r = resets_.rbegin(); r != resets_.rend(); ++r) (*r)();
  std::error_code ec;
  // The error_code form keeps a failed return from throwing out of the destructor. An empty
  // savedCwd_ means no directory was entered.
  if (!savedCwd_.empty()) fs::current_path(savedCwd_, ec);
  registryEnv_.reset();
  // A test may have taken the rights to the tree away; without them the
  // tree could not be removed.
  fs::permissions(root(), fs::perms::owner_all, fs::perm_options::add, ec);
}

std::string TestInstall::install() const {
  return installDir_.empty() ? root() : Path(installDir_);
}

bool TestInstall::Written(bool ok, const std::string& path) const {
  if (!ok && throwOnWriteFailure_)
    throw std::runtime_error("cannot write " + path);
  return ok;
}

bool TestInstall::WriteRegistryText(const std::string& body) const {
  return Written(
      WriteBytes(registry(),
                 "Windows Registry Editor Version 5.00\r\n\r\n" + body),
      registry());
}

bool TestInstall::WriteRegistry(const std::vector<std::string>& values) const {
  std::string text =
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]\r\n";
  for (const std::string& v : values) text += v + "\r\n";
  return WriteRegistryText(text);
}

bool TestInstall::WriteRegistryDomain(const std::string& domain) const {
  std::vector<std::string> values = {"\"DM FullPathName\"=\"" + install() +
                                     "\""};
  if (!domain.empty()) values.push_back("\"DomainName\"=\"" + domain + "\"");
  return WriteRegistry(values);
}

void TestInstall::RemoveRegistry() const { std::remove(registry().c_str()); }

bool TestInstall::WriteTraceIni(const std::string& traceSection) const {
  return Written(WriteBytes(traceIni(), "[TRACE]\r\n" + traceSection),
                 traceIni());
}

bool TestInstall::WriteFwIni(const std::string& body) const {
  return Written(WriteBytes(fwIni(), body), fwIni());
}

bool TestInstall::WriteFile(const std::string& rel,
                            const std::string& bytes) const {
  return Written(WriteBytes(Path(rel), bytes), Path(rel));
}

}  // namespace vtplat
