// The context of a whole run (platform/runcontext.h): the part of every
// layer, the trace module's last, which is the trace sink (nmtrcsink.h).
// This is the object a program hands to VtRosterMain and a test builds
// with its fakes:
//
//   VtRunContext run(&recordingSink);
//   run.SetEnv(&faultEnv);
//   VtRosterMain(run, fw, argc, argv);
//
// A part left unset is the one of the context bound outside it, and with
// none, the process's own.
#ifndef VT_TRACE_VTRUNCONTEXT_H
#define VT_TRACE_VTRUNCONTEXT_H

#include "trace/nmtrcsink.h"
#include "tracesvc/trcruncontext.h"

class VtRunContext : public vttrc::RunContext {
 public:
  static constexpr int kDepth = vttrc::RunContext::kDepth + 1;

  // sink is not owned; it must outlive every binding of the context.
  explicit VtRunContext(NMtrcSink* sink = nullptr)
      : vttrc::RunContext(kDepth, nullptr), sink_(sink) {
    NMtrcCountSinkContext(sink_, 1);
  }
  ~VtRunContext() { NMtrcCountSinkContext(sink_, -1); }
  VtRunContext(const VtRunContext&) = delete;
  VtRunContext& operator=(const VtRunContext&) = delete;

  NMtrcSink* traceSink() const { return sink_; }
  // Only while the context is not bound.
  void SetTraceSink(NMtrcSink* sink) {
    NMtrcCountSinkContext(sink_, -1);
    sink_ = sink;
    NMtrcCountSinkContext(sink_, 1);
  }

  // The context of a program's run: every part unset, so that the run
  // uses the real Env, heap, transport and trace. Lives for the process.
  static VtRunContext& Real();

 private:
  NMtrcSink* sink_;
};

#endif
