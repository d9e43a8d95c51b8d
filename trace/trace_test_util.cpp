#include "trace/trace_test_util.h"

#include "nmutil/nmreg_testing.h"
#include "trace/nmtrc_testing.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

TraceScenario::TraceScenario() {
  char tmpl[] = "/tmp/vttrace.XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) std::abort();
  root_ = tmpl;
  work_ = root_ + "/work";
  fs::create_directories(work_);
  fs::create_directories(root_ + "/install/doradove/etc");
  {
    std::ofstream reg(root_ + "/registry.reg", std::ios::binary);
    reg << "Windows Registry Editor Version 5.00\r\n\r\n"
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]\r\n"
        << "\"DM FullPathName\"=\"" << root_ << "/install\"\r\n";
  }
  if (const char* old = std::getenv("VTSUITE_REGISTRY")) {
    hadRegistry_ = true;
    savedRegistry_ = old;
  }
  ::setenv("VTSUITE_REGISTRY", (root_ + "/registry.reg").c_str(), 1);
  savedCwd_ = fs::current_path().string();
  fs::current_path(work_);
  NMregResetCachesForTesting();
  NMtrcResetForTesting();
}

TraceScenario::~TraceScenario() {
  NMtrcResetForTesting();
  NMregResetCachesForTesting();
  fs::current_path(savedCwd_);
  if (hadRegistry_) ::setenv("VTSUITE_REGISTRY", savedRegistry_.c_str(), 1);
  else ::unsetenv("VTSUITE_REGISTRY");
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void TraceScenario::WriteIni(unsigned original, unsigned level, unsigned size,
                             const char* dir) const {
  std::ofstream ini(root_ + "/install/doradove/etc/vtnm.ini", std::ios::binary);
  ini << "[TRACE]\r\noriginal=" << original << "\r\nlevel=" << level
      << "\r\nsize=" << size << "\r\n";
  if (dir) ini << "dir=" << dir << "\r\n";
}

bool TraceScenario::Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::string TraceScenario::Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void TraceScenario::Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}
