#include "platform/clock.h"

#include "platform/env.h"
#include "platform/testenv.h"
#include "platform/timeapi.h"
#include "platform/runcontext.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

namespace {

// Monotonic time that leaps by stepMs at every read; local time is the
// system's.
class LeapingClock : public vtplat::Clock {
 public:
  explicit LeapingClock(uint64_t stepMs) : stepMs_(stepMs) {}
  uint64_t NowMs() override {
    ++reads;
    now_ += stepMs_;
    return now_;
  }
  int reads = 0;

 private:
  uint64_t stepMs_;
  uint64_t now_ = 5000;
};

class LeapingEnv : public vtplat::EnvWrapper {
 public:
  explicit LeapingEnv(vtplat::Clock* clock)
      : EnvWrapper(vtplat::Env::Default()), clock_(clock) {}
  vtplat::Clock* GetClock() override { return clock_; }

 private:
  vtplat::Clock* clock_;
};

// A lock held elsewhere is waited for by the Env's own clock: a clock that
// has run past the timeout ends the wait at once, however long the real
// timeout is.
TEST(Clock, LockWaitIsTimedByTheEnvsClock) {
  vtplat::TempDir dir;
  ASSERT_TRUE(dir.Write("locked", ""));
  vtplat::Env* real = vtplat::Env::Default();
  FILE* holder = real->OpenFile(dir.File("locked").c_str(), "ab");
  FILE* waiter = real->OpenFile(dir.File("locked").c_str(), "ab");
  ASSERT_NE(holder, nullptr);
  ASSERT_NE(waiter, nullptr);
  ASSERT_EQ(real->LockFile(holder, -1), 0);

  LeapingClock clock(20000);
  LeapingEnv env(&clock);
  EXPECT_EQ(env.LockFile(waiter, 60000), ETIMEDOUT);
  EXPECT_GE(clock.reads, 2);
  EXPECT_LE(clock.reads, 5);

  std::fclose(holder);
  EXPECT_EQ(env.LockFile(waiter, 60000), 0);  // free now: no wait at all
  std::fclose(waiter);
}

TEST(Clock, SystemMonotonicTimeNeverGoesBack) {
  vtplat::Clock* clock = vtplat::Clock::System();
  uint64_t last = clock->NowMs();
  for (int i = 0; i < 1000; ++i) {
    uint64_t now = clock->NowMs();
    ASSERT_GE(now, last);
    last = now;
  }
}

// GetLocalTime, the trace's stamp, reads the clock of the Env in force, and
// a FaultEnv counts those reads.
TEST(Clock, FaultEnvCountsTheClocksLocalTime) {
  vtplat::FixedClockEnv fixed(vtplat::MakeSystemTime(2010, 7, 1, 12, 0, 0, 5));
  vtplat::FaultEnv faults(&fixed);
  vtplat::ScopedRun<vtplat::RunContext> scoped(&faults);
  SYSTEMTIME st;
  GetLocalTime(&st);
  GetLocalTime(&st);
  EXPECT_EQ(st.wYear, 2010);
  EXPECT_EQ(st.wMilliseconds, 5);
  EXPECT_EQ(faults.Calls(vtplat::EnvOp::kLocalTime), 2);
}

}  // namespace
