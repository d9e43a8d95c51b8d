// In-process fault runs of the command: a throw-away installation
// (registry with the install directory and DomainName=FW1, the suite's ini
// with a [TRACE] section, a working directory that is the current
// directory while the object lives), a run of VtRosterMain with its
// console output captured, and the counts of live foundation-class blocks.
// Every run has a run context of its own (trace/vtruncontext.h): caches
// and tracing state as at process start, given back when it ends. Tests
// only.
#ifndef VT_TESTS_FAULTS_FAULTINSTALL_H
#define VT_TESTS_FAULTS_FAULTINSTALL_H

#include <string>

#include "mx/mxalloc_testing.h"
#include "platform/testfile.h"
#include "nmutil/nmtestinstall.h"

// Blocks handed out by MxAlloc and not yet given back to MxFree while the
// current FaultInstall lives (counted by its heap observer); 0 without one.
long MxLiveBlocks();

struct InProcessRun {
  int rc = -1;
  std::string out;  // the bytes the run wrote to standard output
};

class FaultInstall : public nmtest::TestInstall {
 public:
  FaultInstall();
  ~FaultInstall();

  // The trace file of the command in file mode with an empty "dir".
  std::string traceDir() const { return Path("work/NM01_GUI"); }
  std::string traceFile() const { return traceDir() + "/VtTrace4.txt"; }

  // WriteTraceIni("original=1\r\n") traces into traceFile().

  // Runs `vtroster -f report` in this process, in a fresh run context.
  InProcessRun Run(const std::string& report) const;

 private:
  vtplat::ScopedSetenv socket_;
  MxBlockCounter blocks_;
};

using vtplat::ReadFileBytes;  // "<missing>" if unreadable
using vtplat::WriteFileBytes;

// The console line of an exit code of the command ("" for other codes).
std::string ConsoleLineOf(int rc);

#endif  // VT_TESTS_FAULTS_FAULTINSTALL_H
