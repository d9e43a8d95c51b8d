// A throw-away installation and working directory for the trace tests:
// a temp directory with the registry file (VTSUITE_REGISTRY points at it),
// an install directory holding doradove/etc/vtnm.ini, and a working
// directory that becomes the current directory while the object lives.
// The install-path caches and the tracing state are reset on construction
// and destruction, so scenarios never see each other.
#ifndef VT_TRACE_TRACE_TEST_UTIL_H
#define VT_TRACE_TRACE_TEST_UTIL_H

#include <string>

#include "platform/testfile.h"
#include "platform/testinstall.h"

class TraceScenario {
 public:
  TraceScenario();
  ~TraceScenario();
  TraceScenario(const TraceScenario&) = delete;
  TraceScenario& operator=(const TraceScenario&) = delete;

  // Writes the [TRACE] section; a null dir leaves the key out.
  void WriteIni(unsigned original, unsigned level = 0, unsigned size = 0,
                const char* dir = nullptr) const;

  // The temp root (no trailing slash), the working directory below it.
  const std::string& root() const { return install_.root(); }
  const std::string& work() const { return work_; }

  // Files relative to the working directory, in '/' notation; a file that
  // cannot be read reads empty.
  static bool Exists(const std::string& path) { return vtplat::FileExists(path); }
  static std::string Read(const std::string& path) {
    return vtplat::ReadFileBytes(path, "");
  }
  static void Write(const std::string& path, const std::string& bytes) {
    vtplat::WriteFileBytes(path, bytes);
  }

 private:
  vtplat::TestInstall install_;
  std::string work_;
};

#endif
