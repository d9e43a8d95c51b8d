// The seam of the trace module for the modules above it: while a sink is
// installed, every entry point of nmtrc.h that takes a record, and
// NMtrcInit, hands its call to the sink instead of the module's own
// set-up, files and service. Tests and benchmarks only; programs install
// none, and without one the entry points behave as documented in nmtrc.h.
#ifndef VT_TRACE_NMTRCSINK_H
#define VT_TRACE_NMTRCSINK_H

#include <cstdarg>

class NMtrcSink {
 public:
  virtual ~NMtrcSink();
  // One trace call: channel is N for NMtrcPrintN and the caller's channel
  // for NMtrcPrint and NMtrcPrintX; level is 0 for NMtrcPrintX. format and
  // args are the caller's, unformatted (args may be used once). Called on
  // the tracing thread, which may be any thread.
  virtual void Print(unsigned int channel, unsigned int level, const char* file,
                     unsigned int line, const char* format, va_list args) = 0;
  // An NMtrcInit call; what it returns NMtrcInit returns. The tracing
  // state stays as it was.
  virtual int Init(unsigned short type, void* handle) = 0;
};

// The installed sink, or null.
NMtrcSink* NMtrcCurrentSink();
// Installs sink (null: none) and returns the one it replaces. The sink
// must outlive its installation. Not thread-safe against another install;
// other threads may trace meanwhile.
NMtrcSink* NMtrcSetSink(NMtrcSink* sink);

// Installs a sink for the life of the object and then puts back the one it
// replaced. Nests.
class NMtrcScopedSink {
 public:
  explicit NMtrcScopedSink(NMtrcSink* sink) : prev_(NMtrcSetSink(sink)) {}
  ~NMtrcScopedSink() { NMtrcSetSink(prev_); }
  NMtrcScopedSink(const NMtrcScopedSink&) = delete;
  NMtrcScopedSink& operator=(const NMtrcScopedSink&) = delete;

 private:
  NMtrcSink* prev_;
};

#endif  // VT_TRACE_NMTRCSINK_H
