#include "tests/faults/faultinstall.h"

#include "nmutil/nmreg_testing.h"
#include "roster/vtroster.h"
#include "trace/nmtrc_testing.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

// Link-time wrappers (-Wl,--wrap) of MxAlloc and MxFree: every block of
// the foundation classes passes here, so a run can be checked for blocks
// it did not give back.
namespace {
long g_liveBlocks = 0;
}  // namespace

extern "C" void* __real__Z7MxAllocm(size_t bytes);
extern "C" void __real__Z6MxFreePv(void* block);

extern "C" void* __wrap__Z7MxAllocm(size_t bytes) {
  void* block = __real__Z7MxAllocm(bytes);
  if (block != nullptr) ++g_liveBlocks;
  return block;
}

extern "C" void __wrap__Z6MxFreePv(void* block) {
  if (block != nullptr) --g_liveBlocks;
  __real__Z6MxFreePv(block);
}

long MxLiveBlocks() { return g_liveBlocks; }

FaultInstall::FaultInstall() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vtfault.XXXXXX";
  if (::mkdtemp(&pattern[0]) == nullptr) std::abort();
  root_ = pattern;
  fs::create_directories(root_ + "/work");
  fs::create_directories(root_ + "/install/doradove/etc");
  WriteFileBytes(registry(),
                 "Windows Registry Editor Version 5.00\r\n\r\n"
                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]\r\n"
                 "\"DM FullPathName\"=\"" + root_ + "/install\"\r\n"
                 "\"DomainName\"=\"FW1\"\r\n");
  WriteTraceIni("original=0\r\n");
  if (const char* old = std::getenv("VTSUITE_REGISTRY")) {
    hadRegistry_ = true;
    savedRegistry_ = old;
  }
  ::setenv("VTSUITE_REGISTRY", registry().c_str(), 1);
  // Service mode talks to nobody: the socket path does not exist.
  if (const char* old = std::getenv("VTSUITE_TRACE_SOCKET")) {
    hadSocket_ = true;
    savedSocket_ = old;
  }
  ::setenv("VTSUITE_TRACE_SOCKET", Path("no-listener").c_str(), 1);
  savedCwd_ = fs::current_path().string();
  fs::current_path(work());
  NMregResetCachesForTesting();
  NMtrcResetForTesting();
}

FaultInstall::~FaultInstall() {
  NMtrcResetForTesting();
  NMregResetCachesForTesting();
  // The command installs its cancel handler; the test process keeps the
  // default reaction to the two signals.
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  fs::current_path(savedCwd_);
  if (hadRegistry_) ::setenv("VTSUITE_REGISTRY", savedRegistry_.c_str(), 1);
  else ::unsetenv("VTSUITE_REGISTRY");
  if (hadSocket_) ::setenv("VTSUITE_TRACE_SOCKET", savedSocket_.c_str(), 1);
  else ::unsetenv("VTSUITE_TRACE_SOCKET");
  std::error_code ec;
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

void FaultInstall::WriteTraceIni(const std::string& body) const {
  WriteFileBytes(ini(), "[TRACE]\r\n" + body);
}

void FaultInstall::Reset() const {
  NMtrcResetForTesting();
  NMregResetCachesForTesting();
}

InProcessRun FaultInstall::Run(const std::string& report) const {
  Reset();
  std::string outPath = Path("stdout.txt");
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (saved < 0 || fd < 0) std::abort();
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);

  std::vector<std::string> args = {"vtroster", "-f", report};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  InProcessRun run;
  run.rc = VtRosterMain(3, argv.data());

  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  run.out = ReadFileBytes(outPath);
  return run;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ConsoleLineOf(int rc) {
  switch (rc) {
    case 0: return "vtroster: Completed.\n";
    case 1: return "USAGE: vtroster -f filename\n";
    case 2: return "vtroster: ERROR: The framework error occurred.\n";
    case 4: return "vtroster: ERROR: The system error occurred.\n";
    case 5: return "vtroster: Canceled.\n";
    default: return "";
  }
}
