#include "tests/faults/faultinstall.h"

#include "mx/mxalloc_testing.h"
#include "roster/vtroster.h"
#include "trace/vtruncontext.h"
#include "trace/trace_test_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
// Every block of the foundation classes a box's runs take or give back.
MxBlockCounter* g_blocks = nullptr;
}  // namespace

long MxLiveBlocks() { return g_blocks != nullptr ? g_blocks->Live() : 0; }

namespace {

// The trace tests' layout with the domain FW1, and tracing off until a
// test writes its own [TRACE].
nmtest::TestInstallOptions FaultLayout() {
  nmtest::TestInstallOptions o = TraceTestLayout();
  o.domain = "FW1";
  o.traceSection = "original=0\r\n";
  return o;
}

}  // namespace

// Service mode talks to nobody: the socket path does not exist.
FaultInstall::FaultInstall()
    : nmtest::TestInstall(FaultLayout()),
      socket_("VTSUITE_TRACE_SOCKET", Path("no-listener").c_str()) {
  g_blocks = &blocks_;
}

FaultInstall::~FaultInstall() {
  g_blocks = nullptr;
  // The command installs its cancel handler; the test process keeps the
  // default reaction to the two signals.
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
}

InProcessRun FaultInstall::Run(const std::string& report) const {
  std::string outPath = Path("stdout.txt");
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                  0600);
  if (saved < 0 || fd < 0) std::abort();
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);

  std::vector<std::string> args = {"vtroster", "-f", report};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  InProcessRun run;
  VtRunContext context;
  run.rc = VtRosterMain(context, g_VtRosterFw, 3, argv.data());

  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  run.out = ReadFileBytes(outPath);
  return run;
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
