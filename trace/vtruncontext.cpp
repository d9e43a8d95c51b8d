#include "trace/vtruncontext.h"

VtRunContext& VtRunContext::Real() {
  // Never destroyed: static destructors of other modules still trace.
  static VtRunContext* const real = new VtRunContext;
  return *real;
}
