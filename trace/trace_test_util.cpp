/*
 * Supplies the install options that trace fixtures start from and writes their trace ini text.
 */
#include "trace/trace_test_util.h"

#include <memory>

#include "trace/vtruncontext.h"

nmtest::TestInstallOptions TraceTestLayout() {
  nmtest::TestInstallOptions o;
  o.domain = "";
  o.enterWork = true;
  // A factory, not an object: each call makes a new context with a tracing state of its own.
  o.context = [] { return std::make_unique<VtRunContext>(); };
  return o;
}

TraceScenario::TraceScenario() : nmtest::TestInstall(TraceTestLayout()) {}

void TraceScenario::WriteIni(unsigned original, unsigned level, unsigned size,
                             const char* dir) const {
  std::string body = "original=" + std::to_string(original) +
                     "\r\nlevel=" + std::to_string(level) +
                     "\r\nsize=" + std::to_string(size) + "\r\n";
  if (dir) body += "dir=" + std::string(dir) + "\r\n";
  WriteTraceIni(body);
}
