// The trace service library's part of a run context
// (platform/runcontext.h): the transport (trctransport.h) that the three
// calls of vttrcsvc.h use while the context is bound. Null leaves the
// transport of the context bound outside, and with none, the real Unix
// datagram transport.
#ifndef VT_TRACESVC_TRCRUNCONTEXT_H
#define VT_TRACESVC_TRCRUNCONTEXT_H

#include "nmutil/nmregruncontext.h"
#include "tracesvc/trctransport.h"

namespace vttrc {

class RunContext : public NMregRunContext {
 public:
  static constexpr int kDepth = NMregRunContext::kDepth + 1;

  // transport is not owned; it must outlive every binding of the context.
  explicit RunContext(Transport* transport = nullptr)
      : RunContext(kDepth, transport, true) {}

  Transport* transport() const { return transport_; }
  // Only while the context is not bound.
  void SetTransport(Transport* transport) { transport_ = transport; }

 protected:
  // ownState false: the context of a program's run, which keeps the
  // process's caches and state.
  RunContext(int depth, Transport* transport, bool ownState)
      : NMregRunContext(depth, ownState), transport_(transport) {}

 private:
  Transport* transport_;
};

}  // namespace vttrc

#endif
