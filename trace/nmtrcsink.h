// The seam of the trace module for the modules above it: while a run
// context with a sink is bound (vtruncontext.h), every entry point of nmtrc.h that takes a record, and
// NMtrcInit, hands its call to the sink instead of the module's own
// set-up, files and service. Tests and benchmarks only; programs have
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

// The sink in force: the one of the innermost bound run context that sets
// one (vtruncontext.h), or null. Any thread.
NMtrcSink* NMtrcCurrentSink();

#endif  // VT_TRACE_NMTRCSINK_H
