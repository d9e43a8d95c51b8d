/*
 * Checks local time against a fixed clock first, then against the C library's clock, and the
 * thread id against the process id and a second thread.
 */
#include "platform/timeapi.h"

#include "platform/env.h"
#include "platform/testenv.h"
#include "platform/runcontext.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include <unistd.h>

namespace {

TEST(TimeApi, LocalTimeComesFromTheCurrentEnv) {
  vtplat::FixedClockEnv env(
      vtplat::MakeSystemTime(2024, 2, 29, 23, 59, 58, 999));
  vtplat::ScopedRun<vtplat::RunContext> scoped(&env);
  SYSTEMTIME st;
  GetLocalTime(&st);
  EXPECT_EQ(st.wYear, 2024);
  EXPECT_EQ(st.wMonth, 2);
  EXPECT_EQ(st.wDay, 29);
  EXPECT_EQ(st.wHour, 23);
  EXPECT_EQ(st.wMinute, 59);
  EXPECT_EQ(st.wSecond, 58);
  EXPECT_EQ(st.wMilliseconds, 999);
}

TEST(TimeApi, RealClockAgreesWithTheCLibrary) {
  time_t before = time(nullptr);
  SYSTEMTIME st;
  GetLocalTime(&st);
  time_t after = time(nullptr);
  struct tm tm = {};
  // struct tm counts years from 1900 and months from 0, so 2024 and 2 become 124 and 1.
  tm.tm_year = st.wYear - 1900;
  tm.tm_mon = st.wMonth - 1;
  tm.tm_mday = st.wDay;
  tm.tm_hour = st.wHour;
  tm.tm_min = st.wMinute;
  tm.tm_sec = st.wSecond;
  // A negative value lets mktime find out whether daylight saving applies; a fixed 0 could shift
  // the result by an hour.
  tm.tm_isdst = -1;
  time_t got = mktime(&tm);
  // A second of slack on both sides allows for clocks that step at slightly different moments.
  EXPECT_GE(got, before - 1);
  EXPECT_LE(got, after + 1);
  EXPECT_LT(st.wMilliseconds, 1000);
  EXPECT_LT(st.wDayOfWeek, 7);
}

TEST(TimeApi, ThreadIdIsTheKernelThreadId) {
  EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(getpid()));  // main thread
  DWORD other = 0;
  std::thread t([&] { other = GetCurrentThreadId(); });
  t.join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, GetCurrentThreadId());
}

}  // namespace
