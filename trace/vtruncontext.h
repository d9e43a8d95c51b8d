// The context of a whole run (platform/runcontext.h): the part of every
// layer, the trace module's last: the trace sink (nmtrcsink.h) and the
// tracing state that NMtrcInit sets up. A context made here brings its own
// registry caches and tracing state, as at process start, so a run in it
// sets tracing up afresh and sees no earlier run's; its own trace service
// binding is closed when it goes.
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

#include <memory>

#include "trace/nmtrcsink.h"
#include "tracesvc/trcruncontext.h"

struct NMtrcOwnState;  // nmtrcstate.h

class VtRunContext : public vttrc::RunContext {
 public:
  static constexpr int kDepth = vttrc::RunContext::kDepth + 1;

  // sink is not owned; it must outlive every binding of the context.
  // Throws std::bad_alloc when its tracing state cannot be made.
  explicit VtRunContext(NMtrcSink* sink = nullptr);
  ~VtRunContext() override;

  NMtrcSink* traceSink() const { return sink_; }
  // Only while the context is not bound.
  void SetTraceSink(NMtrcSink* sink) { sink_ = sink; }

  // The context of a program's run: every part unset and no caches or
  // state of its own, so that the run uses the real Env, heap, transport
  // and trace and the process's caches and tracing state. Lives for the
  // process.
  static VtRunContext& Real();

  // The context's own tracing state; null for Real(), which keeps the
  // process's. For the trace module.
  NMtrcOwnState* traceState() const { return state_.get(); }

 private:
  struct ProcessState {};
  explicit VtRunContext(ProcessState);

  // Its sink and tracing state come into force or go: the level gate of
  // nmtrc.h follows.
  void OnBindingChanged() override;

  NMtrcSink* sink_;
  std::unique_ptr<NMtrcOwnState> state_;
};

#endif
