/*
 * Checks the thread id and its text prefix against two independent sources: the system's own id
 * and printf's "%#x " form. Each kept value is read first on the test's thread, then on a second
 * thread and in a forked child, where a value carried over would be the wrong one.
 */
#include "trace/nmtrctid.h"

#include "platform/timeapi.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(TrcThreadId, PrefixIsThePrintfForm) {
  // 0 has to give "0 ", without 0x, and 0xffffffff gives the longest text: 11 characters and the
  // NUL, 12 bytes.
  for (unsigned tid : {0u, 1u, 0xfu, 0x10u, 0x9f4u, 0x7fffffffu, 0xffffffffu}) {
    char want[16], got[16];
    std::snprintf(want, sizeof want, "%#x ", tid);
    EXPECT_EQ(NMtrcThreadPrefix(got, tid), static_cast<int>(std::strlen(want)));
    EXPECT_STREQ(got, want);
  }
}

TEST(TrcThreadId, IsTheCallingThreadsId) {
  EXPECT_EQ(NMtrcThreadId(), GetCurrentThreadId());
  EXPECT_EQ(NMtrcThreadId(), GetCurrentThreadId());  // kept value still right
  // The starting values differ, so the comparison fails if the thread's body never ran.
  DWORD other = 0, otherWant = 1;
  std::thread t([&] {
    other = NMtrcThreadId();
    otherWant = GetCurrentThreadId();
  });
  t.join();
  EXPECT_EQ(other, otherWant);
  EXPECT_NE(other, NMtrcThreadId());
}

TEST(TrcThreadId, ChildProcessAsksAgain) {
  DWORD parent = NMtrcThreadId();
  pid_t pid = ::fork();
  // The child reports through its exit status and leaves by _exit, so it never goes on to run the
  // parent's remaining tests.
  if (pid == 0) {
    DWORD child = NMtrcThreadId();
    ::_exit(child == GetCurrentThreadId() && child != parent ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The kept prefix belongs to its thread and to its process.
TEST(TrcThreadId, KeptPrefixIsTheCallingThreadsOwn) {
  auto expected = [](DWORD tid) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%#x ", static_cast<unsigned>(tid));
    return std::string(buf);
  };
  int length = -1;
  const char* mine = NMtrcThreadPrefixText(&length);
  EXPECT_EQ(std::string(mine), expected(GetCurrentThreadId()));
  EXPECT_EQ(length, static_cast<int>(std::strlen(mine)));
  std::string other, otherWant;
  std::thread t([&] {
    int n = 0;
    other = NMtrcThreadPrefixText(&n);
    otherWant = expected(GetCurrentThreadId());
  });
  t.join();
  EXPECT_EQ(other, otherWant);
  EXPECT_NE(other, std::string(NMtrcThreadPrefixText(&length)));

  // Copied before the fork, because the child builds its prefix anew and must compare it with the
  // parent's text.
  std::string parent = mine;
  pid_t pid = ::fork();
  if (pid == 0) {
    int n = 0;
    std::string child = NMtrcThreadPrefixText(&n);
    ::_exit(child == expected(GetCurrentThreadId()) && child != parent ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
