// A throw-away installation and working directory for the trace tests:
// a temp directory with the registry file (VTSUITE_REGISTRY points at it),
// an install directory holding doradove/etc/vtnm.ini, and a working
// directory that becomes the current directory while the object lives.
// A run context with install-path caches and a tracing state of its own
// (trace/vtruncontext.h) is bound while it lives, so scenarios never see
// each other.
#ifndef VT_TRACE_TRACE_TEST_UTIL_H
#define VT_TRACE_TRACE_TEST_UTIL_H

#include <string>

#include "platform/testfile.h"
#include "nmutil/nmtestinstall.h"

// The layout of TraceScenario: no domain and no ini until a test writes
// one, the working directory current; a run context of its own bound
// while it lives. Other fixtures that run tracing code
// start from it.
nmtest::TestInstallOptions TraceTestLayout();

class TraceScenario : public nmtest::TestInstall {
 public:
  TraceScenario();

  // Writes the [TRACE] section; a null dir leaves the key out.
  void WriteIni(unsigned original, unsigned level = 0, unsigned size = 0,
                const char* dir = nullptr) const;

  // Files relative to the working directory, in '/' notation; a file that
  // cannot be read reads empty.
  static bool Exists(const std::string& path) {
    return vtplat::FileExists(path);
  }
  static std::string Read(const std::string& path) {
    return vtplat::ReadFileBytes(path, "");
  }
  static void Write(const std::string& path, const std::string& bytes) {
    vtplat::WriteFileBytes(path, bytes);
  }
};

#endif
