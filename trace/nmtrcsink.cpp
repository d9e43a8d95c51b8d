/*
 * Looks up the innermost bound run context that sets a sink and returns that sink.
 */
#include "trace/nmtrcsink.h"

#include "trace/vtruncontext.h"

NMtrcSink::~NMtrcSink() = default;

NMtrcSink* NMtrcCurrentSink() {
  VtRunContext* run = vtplat::RunScope::Find<VtRunContext>(
      [](VtRunContext& c) { return c.traceSink() != nullptr; });
  return run ? run->traceSink() : nullptr;
}
