/*
 * Builds run contexts with or without their own tracing state and refreshes the level gate when
 * bindings change.
 */
#include "trace/vtruncontext.h"

#include "trace/nmtrcstate.h"

VtRunContext::VtRunContext(NMtrcSink* sink)
    : vttrc::RunContext(kDepth, nullptr, true),
      sink_(sink),
      state_(new NMtrcOwnState) {}

VtRunContext::VtRunContext(ProcessState)
    : vttrc::RunContext(kDepth, nullptr, false), sink_(nullptr) {}

// Defaulted here because unique_ptr needs the complete NMtrcOwnState to delete it.
VtRunContext::~VtRunContext() = default;

void VtRunContext::OnBindingChanged() { NMtrcRefreshLevelGate(); }

VtRunContext& VtRunContext::Real() {
  // Never destroyed: static destructors of other modules still trace.
  static VtRunContext* const real = new VtRunContext(ProcessState{});
  return *real;
}
