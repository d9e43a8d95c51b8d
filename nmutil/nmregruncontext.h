// The install-path lookups' part of a run context (platform/runcontext.h):
// the caches of nmreg.h. A context of this layer or above brings caches of
// its own (and a run's end of its own), empty when it is made, so that a run or a test in a context of
// its own reads the registry and the ini file afresh; only the context of
// a program's run (VtRunContext::Real) keeps the process's own.
#ifndef VT_NMUTIL_NMREGRUNCONTEXT_H
#define VT_NMUTIL_NMREGRUNCONTEXT_H

#include "mx/mxruncontext.h"

// A cache counts as loaded once its first byte is not zero. Each is filled
// by the first successful read and never refreshed.
struct NMregCaches {
  static constexpr unsigned int kSize = 2048;
  char szInstallDir[kSize];
  char szClusterInstallDir[kSize];
  char szDomainName[kSize];
  char szIniPath[kSize];
  char szFwIniPath[kSize];
  char szTraceDir[kSize];
};

class NMregRunContext : public MxRunContext {
 public:
  static constexpr int kDepth = MxRunContext::kDepth + 1;

  NMregRunContext() : NMregRunContext(kDepth, true) {}

  // The caches of the context, or null when it keeps those of the context
  // bound outside it (the process's, with none).
  NMregCaches* regCaches() { return ownsRunState() ? &caches_ : nullptr; }

 protected:
  // ownCaches false: the context of a program's run, which keeps the
  // process's caches.
  NMregRunContext(int depth, bool ownCaches)
      : MxRunContext(depth, nullptr,
                     ownCaches ? RunState::kOwn : RunState::kOuter) {}

 private:
  NMregCaches caches_{};
};

// The caches in force: those of the innermost bound context that has
// some, else the process's. Only the thread that binds contexts may use
// them.
NMregCaches& NMregCurrentCaches();

#endif
