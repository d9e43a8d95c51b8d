/*
 * Exercises the fault-injecting Env, the fixed clock and the temporary directory against real
 * files. Most tests build a TempDir and a FaultEnv of their own, add rules, call the Env directly
 * and compare the returned errno values and call counts. No run context is bound here, so faults
 * reach just the calls made through the local env object. Rules and counts live in that object and
 * build up within a test, so the order of the calls decides the expected numbers.
 */
#include "platform/testenv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace {

using vtplat::EnvOp;
using vtplat::FaultEnv;
using vtplat::TempDir;

TEST(FaultEnv, FailsOnlyTheNthMatchingCall) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("a.txt", "x"));
  FaultEnv env;
  // The rule counts matching calls, not all calls. "other" lacks ".txt" and leaves the rule at 0,
  // then the three a.txt calls bring it to 1, 2 and 3, and just the second fails.
  env.Fail(EnvOp::kFileStatus, ENOSPC, 2, ".txt");
  EXPECT_EQ(
      env.FileStatus(dir.File("other").c_str(), nullptr, nullptr, nullptr),
      ENOENT);  // no match
  EXPECT_EQ(
      env.FileStatus(dir.File("a.txt").c_str(), nullptr, nullptr, nullptr),
      0);  // 1st
  EXPECT_EQ(
      env.FileStatus(dir.File("a.txt").c_str(), nullptr, nullptr, nullptr),
      ENOSPC);  // 2nd
  EXPECT_EQ(
      env.FileStatus(dir.File("a.txt").c_str(), nullptr, nullptr, nullptr),
      0);  // 3rd
  // The per-operation count ignores rules: one unmatched call plus three matched ones gives 4.
  EXPECT_EQ(env.Calls(EnvOp::kFileStatus), 4);
  EXPECT_EQ(env.Calls(EnvOp::kOpenFile), 0);
}

TEST(FaultEnv, FailsEveryCallUntilCleared) {
  TempDir dir;
  FaultEnv env;
  env.Fail(EnvOp::kMakeDirectory, EACCES);
  // "dst" occurs in the target name alone, so the rename below fails only if the second path is
  // matched too.
  env.Fail(EnvOp::kRenameFile, EXDEV, 0, "dst");
  EXPECT_EQ(env.MakeDirectory(dir.File("d1").c_str()), EACCES);
  EXPECT_EQ(env.MakeDirectory(dir.File("d2").c_str()), EACCES);
  ASSERT_TRUE(dir.Write("src", "x"));
  EXPECT_EQ(env.RenameFile(dir.File("src").c_str(), dir.File("dst").c_str()),
            EXDEV);
  errno = 0;
  EXPECT_EQ(env.OpenFile(dir.File("src").c_str(), "rb") != nullptr, true);
  env.ClearFaults();
  EXPECT_EQ(env.MakeDirectory(dir.File("d3").c_str()), 0);
  // Two failed calls and one that passed; clearing the rules left the count standing.
  EXPECT_EQ(env.Calls(EnvOp::kMakeDirectory), 3);
  env.ResetCounts();
  EXPECT_EQ(env.Calls(EnvOp::kMakeDirectory), 0);
}

TEST(FaultEnv, FailedOpenSetsErrnoAndFailedReadClearsOutputs) {
  FaultEnv env;
  env.Fail(EnvOp::kOpenFile, EMFILE);
  env.Fail(EnvOp::kReadWholeFile, EIO);
  errno = 0;
  EXPECT_EQ(env.OpenFile("/dev/null", "rb"), nullptr);
  EXPECT_EQ(errno, EMFILE);
  // Both outputs start with junk, a non-null pointer and 7, so the checks below prove that the
  // failing call itself resets them. The pointer is never read through.
  char* data = reinterpret_cast<char*>(&env);
  size_t len = 7;
  EXPECT_EQ(env.ReadWholeFile("/dev/null", &data, &len), EIO);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(len, 0u);
}

TEST(FaultEnv, FailWritesTouchesOnlyWritingStreamsOnMatchingPaths) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("keep.log", "abc"));
  FaultEnv env;
  env.FailWrites(ENOSPC, ".log");
  FILE* r = env.OpenFile(dir.File("keep.log").c_str(), "rb");
  ASSERT_NE(r, nullptr);
  char buf[4] = {};
  EXPECT_EQ(std::fread(buf, 1, 3, r), 3u);
  EXPECT_EQ(std::fclose(r), 0);

  FILE* w = env.OpenFile(dir.File("keep.log").c_str(), "ab");
  ASSERT_NE(w, nullptr);
  // These four bytes only reach the stream's buffer, so the write error first shows when fclose
  // flushes them.
  std::fputs("more", w);
  errno = 0;
  EXPECT_EQ(std::fclose(w), EOF);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(dir.Read("keep.log"), "abc");

  FILE* other = env.OpenFile(dir.File("fine.txt").c_str(), "wb");
  ASSERT_NE(other, nullptr);
  std::fputs("ok", other);
  EXPECT_EQ(std::fclose(other), 0);
  EXPECT_EQ(dir.Read("fine.txt"), "ok");
}

TEST(FixedClockEnv, ReturnsTheSetTime) {
  vtplat::FixedClockEnv env(vtplat::MakeSystemTime(2001, 12, 31, 1, 2, 3, 4));
  SYSTEMTIME st;
  env.GetClock()->LocalTime(&st);
  EXPECT_EQ(st.wYear, 2001);
  EXPECT_EQ(st.wMilliseconds, 4);
  env.Set(vtplat::MakeSystemTime(2002, 1, 1, 0, 0, 0, 0));
  env.GetClock()->LocalTime(&st);
  EXPECT_EQ(st.wYear, 2002);
  EXPECT_EQ(st.wMonth, 1);
}

TEST(TempDir, IsRemovedWithItsContents) {
  // Declared outside the block so that the name outlives the directory it refers to.
  std::string path;
  {
    TempDir dir;
    path = dir.path();
    ASSERT_TRUE(dir.Write("f", "x"));
    // A filled subdirectory makes the removal recursive, since a directory that still has entries
    // cannot be removed.
    ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0777), 0);
    ASSERT_TRUE(dir.Write("sub/g", "y"));
    EXPECT_TRUE(dir.Exists("sub/g"));
  }
  struct stat st;
  EXPECT_NE(::stat(path.c_str(), &st), 0);
}

TEST(FaultEnv, StreamOperationsMatchThePathTheStreamWasOpenedWith) {
  TempDir dir;
  FaultEnv env;
  env.Fail(EnvOp::kSyncFile, EIO, 0, "slow");
  env.Fail(EnvOp::kSetFileMode, EPERM, 0, "slow");
  FILE* slow = env.OpenRegularFile(dir.File("slow.csv").c_str(), "wbx");
  FILE* fast = env.OpenFile(dir.File("fast.csv").c_str(), "wb");
  ASSERT_NE(slow, nullptr);
  ASSERT_NE(fast, nullptr);
  EXPECT_EQ(env.SyncFile(slow), EIO);
  EXPECT_EQ(env.SetFileMode(slow, 0600), EPERM);
  EXPECT_EQ(env.SyncFile(fast), 0);
  EXPECT_EQ(env.SetFileMode(fast, 0600), 0);
  std::fclose(slow);
  std::fclose(fast);
  // The regular-file open counts and fails as the open it is.
  EXPECT_EQ(env.Calls(EnvOp::kOpenFile), 2);
  // With no path part this matches every open, so it is added only after both streams are open and
  // counted.
  env.Fail(EnvOp::kOpenFile, EMFILE);
  errno = 0;
  EXPECT_EQ(env.OpenRegularFile(dir.File("x").c_str(), "wb"), nullptr);
  EXPECT_EQ(errno, EMFILE);
  env.Fail(EnvOp::kEntryStatus, EACCES);
  vtplat::EntryInfo info{};
  EXPECT_EQ(env.EntryStatus(dir.path().c_str(), false, &info), EACCES);
  EXPECT_EQ(env.Calls(EnvOp::kEntryStatus), 1);
}

}  // namespace
