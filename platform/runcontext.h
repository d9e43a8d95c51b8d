// The context of one run: the environment and the state the code of a run
// reaches, handed to it as one object instead of installed seam by seam.
//
// Each layer that keeps a part of a run derives the context of its own
// layer from the one below it: this one carries the Env (files and
// clock), MxRunContext (mx/mxruncontext.h) adds the heap observer, and so
// on up to VtRunContext (trace/vtruncontext.h), which carries every part
// and is what a program or a test of the whole run hands to VtRosterMain.
// A test builds the context of the layer it tests, with its fakes, and
// binds it for a scope with RunScope; the code of every layer then reaches
// its part through the context bound innermost that sets that part (here:
// CurrentEnv()). A part left unset (null) is the one of the context bound
// outside it, and with none, the process's own: the real Env, no heap
// observer, the real trace transport.
//
// Binding is for one thread at a time (the main thread of a run or a
// test, before the threads it starts and after it has joined them); any
// thread may look a part up meanwhile.
#ifndef VT_PLATFORM_RUNCONTEXT_H
#define VT_PLATFORM_RUNCONTEXT_H

#include <atomic>
#include <utility>

namespace vtplat {

class Env;

// Where the run's end stands (runend.h): lock-free atomics, so that the
// cancel handler may look at them at any moment.
struct RunEndAtoms {
  std::atomic<int> state{0};
  std::atomic<int> deferredSignal{0};
};

class RunContext {
 public:
  // How many layers' parts a context of this class carries; each layer's
  // context class adds one to its base's.
  static constexpr int kDepth = 1;

  // Whether a context brings the state of a run of its own (here: the
  // run's end; above, the registry caches and the tracing state), fresh as
  // at process start, or keeps that of the context bound outside it.
  enum class RunState { kOuter, kOwn };

  // A context with env as its Env (null: unset).
  explicit RunContext(Env* env = nullptr, RunState state = RunState::kOuter)
      : RunContext(kDepth, env, state) {}
  virtual ~RunContext();
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  Env* env() const { return env_; }
  // Changes the Env; only while the context is not bound.
  void SetEnv(Env* env) { env_ = env; }
  int depth() const { return depth_; }
  // The context's own run's end, or null when it keeps the outer one's.
  RunEndAtoms* runEnd() { return ownState_ ? &runEnd_ : nullptr; }
  bool ownsRunState() const { return ownState_; }

 protected:
  friend class RunScope;
  // Called on the binding thread right after a scope has bound the context
  // and right after one has ended it, for a layer that keeps something
  // derived from the contexts in force (the trace's level gate). Here:
  // nothing.
  virtual void OnBindingChanged() {}

  // For the contexts of the layers above: depth is the derived class's
  // kDepth, so that a layer may tell whether a bound context has its part.
  RunContext(int depth, Env* env, RunState state)
      : env_(env), depth_(depth), ownState_(state == RunState::kOwn) {}

 private:
  Env* env_;
  int depth_;
  bool ownState_;
  RunEndAtoms runEnd_;
};

// Binds a context for the life of the object: from then on it is the
// innermost one. Scopes nest; one that ends before a scope bound inside
// it (a heap probe made during a run and kept past its end) leaves the
// chain and the inner one stays bound. One context may be bound by more
// than one scope at a time. The context must outlive the scope.
class RunScope {
 public:
  explicit RunScope(RunContext& context);
  ~RunScope();
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

  // Walks the bound contexts from the innermost out: the first that has
  // Part's layer (at least Part::kDepth parts) and for which has(context)
  // is true; null when there is none. For the lookups of each layer's part;
  // lock-free, for any thread.
  template <typename Part, typename Has>
  static Part* Find(Has has) {
    for (const RunScope* s = Innermost(); s != nullptr;
         s = s->outer_.load(std::memory_order_acquire)) {
      if (s->context_->depth() < Part::kDepth) continue;
      Part& part = static_cast<Part&>(*s->context_);
      if (has(part)) return &part;
    }
    return nullptr;
  }

 private:
  static const RunScope* Innermost() {
    return innermost_.load(std::memory_order_acquire);
  }
  void Unlink();

  // Constant-initialised: the heap and the trace look parts up from
  // static initialisers of other files, before any constructor runs.
  static inline std::atomic<const RunScope*> innermost_{nullptr};

  RunContext* context_;
  // Changed only when a scope outside this one ends first.
  mutable std::atomic<const RunScope*> outer_;
};

// A context of class Context (built from args) bound while it lives; for
// a test that needs one scope of fakes:
//   vtplat::ScopedRun<vttrc::RunContext> run(&recordingTransport);
template <typename Context>
class ScopedRun : public Context {
 public:
  template <typename... Args>
  explicit ScopedRun(Args&&... args)
      : Context(std::forward<Args>(args)...), scope_(*this) {}

 private:
  RunScope scope_;
};

}  // namespace vtplat

#endif
