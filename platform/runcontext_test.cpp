#include "platform/runcontext.h"

#include "platform/env.h"
#include "platform/runend.h"
#include "platform/testenv.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(RunContext, TheInnermostContextThatSetsThePartWins) {
  vtplat::NamedFilesOnlyEnv outerEnv, innerEnv;
  EXPECT_EQ(vtplat::Env::Default(), vtplat::CurrentEnv());
  {
    vtplat::ScopedRun<vtplat::RunContext> outer(&outerEnv);
    EXPECT_EQ(&outerEnv, vtplat::CurrentEnv());
    {
      // Unset: the one outside stays in force.
      vtplat::ScopedRun<vtplat::RunContext> unset;
      EXPECT_EQ(&outerEnv, vtplat::CurrentEnv());
      {
        vtplat::ScopedRun<vtplat::RunContext> inner(&innerEnv);
        EXPECT_EQ(&innerEnv, vtplat::CurrentEnv());
      }
      EXPECT_EQ(&outerEnv, vtplat::CurrentEnv());
    }
    EXPECT_EQ(&outerEnv, vtplat::CurrentEnv());
  }
  EXPECT_EQ(vtplat::Env::Default(), vtplat::CurrentEnv());
}

// A run binds the context it is handed even when its caller has bound that
// context already; the caller's binding outlasts the run's.
TEST(RunContext, OneContextMayBeBoundByNestedScopes) {
  vtplat::NamedFilesOnlyEnv env;
  vtplat::RunContext context(&env);
  vtplat::RunScope caller(context);
  {
    vtplat::RunScope run(context);
    EXPECT_EQ(&env, vtplat::CurrentEnv());
  }
  EXPECT_EQ(&env, vtplat::CurrentEnv());
}

// A scope may end while one bound inside it lives on (a probe made during
// a run and kept past the run's end): the inner one stays in force, and
// once it ends the one outside both is back.
TEST(RunContext, AScopeThatEndsFirstLeavesTheInnerOneBound) {
  vtplat::NamedFilesOnlyEnv outerEnv, runEnv, innerEnv;
  vtplat::ScopedRun<vtplat::RunContext> outer(&outerEnv);
  auto run = std::make_unique<vtplat::ScopedRun<vtplat::RunContext>>(&runEnv);
  auto inner = std::make_unique<vtplat::ScopedRun<vtplat::RunContext>>(
      &innerEnv);
  run.reset();
  EXPECT_EQ(&innerEnv, vtplat::CurrentEnv());
  inner.reset();
  EXPECT_EQ(&outerEnv, vtplat::CurrentEnv());
}

// A context of a run of its own brings a run's end of its own, undecided
// whatever the one outside has decided; a context without one keeps the
// outer's, and once the inner run's context ends the outer's end is in
// force again.
TEST(RunContext, ARunOfItsOwnHasItsOwnEnd) {
  using vtplat::RunContext;
  vtplat::ScopedRun<RunContext> outer(nullptr, RunContext::RunState::kOwn);
  ASSERT_EQ(vtplat::EndClaim::kRunning, vtplat::ClaimEnd());
  {
    vtplat::ScopedRun<RunContext> envOnly;
    EXPECT_EQ(vtplat::RunEndState::kEnding, vtplat::CurrentRunEnd());
    vtplat::ScopedRun<RunContext> inner(nullptr, RunContext::RunState::kOwn);
    EXPECT_EQ(vtplat::RunEndState::kRunning, vtplat::CurrentRunEnd());
    vtplat::BeginCommit();
    vtplat::EndCommit(true);
    EXPECT_EQ(vtplat::RunEndState::kCommitted, vtplat::CurrentRunEnd());
  }
  EXPECT_EQ(vtplat::RunEndState::kEnding, vtplat::CurrentRunEnd());
}

}  // namespace
