/*
 * Checks the Win32-style file calls against real files in a temporary directory, looking at both
 * the returned value and the error code left behind. The fixture lays down one small file and one
 * directory before each of its tests, and the tables then run their rows in order on that same
 * directory, so a row may depend on what an earlier one created or removed. One test binds a
 * fault-injecting Env to show that the calls reach the disk through it. The remaining tests cover
 * the per-thread error code, the errno mapping and the status of links and FIFOs.
 */
#include "platform/fileapi.h"

#include "platform/env.h"
#include "platform/testenv.h"
#include "platform/runcontext.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using vtplat::TempDir;

// Creates "file" (3 bytes) and "dir" in a fresh directory.
class FileApi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Write("file", "abc"));
    ASSERT_EQ(::mkdir(dir_.File("dir").c_str(), 0777), 0);
    SetLastError(0);
  }
  std::string P(const char* name) const { return dir_.File(name); }
  TempDir dir_;
};

// The order of the rows matters: the first removes the file that the second then finds missing. A
// missing parent directory must give 3, not the 2 of a missing file.
TEST_F(FileApi, DeleteFileResults) {
  struct Case {
    const char* name;
    BOOL ok;
    DWORD err;
  };
  const Case cases[] = {
      {"file", TRUE, 0},
      {"file", FALSE, ERROR_FILE_NOT_FOUND},  // already gone
      {"missing", FALSE, ERROR_FILE_NOT_FOUND},
      {"nodir/x", FALSE, ERROR_PATH_NOT_FOUND},
      {"dir", FALSE, ERROR_ACCESS_DENIED},  // a directory
  };
  for (const Case& c : cases) {
    // Cleared for each row, so that the 0 expected of a successful row cannot be confused with a
    // code left by an earlier one.
    SetLastError(0);
    EXPECT_EQ(DeleteFileA(P(c.name).c_str()), c.ok) << c.name;
    EXPECT_EQ(GetLastError(), c.err) << c.name;
  }
  EXPECT_FALSE(dir_.Exists("file"));
  EXPECT_TRUE(dir_.Exists("dir"));
}

TEST_F(FileApi, DeleteFileMapsBackslashes) {
  // To POSIX a backslash is an ordinary character in a name, so without the mapping this would
  // look for an entry that does not exist.
  std::string win = dir_.path() + "\\file";
  EXPECT_TRUE(DeleteFileA(win.c_str()));
  EXPECT_FALSE(dir_.Exists("file"));
}

TEST_F(FileApi, CreateDirectoryResults) {
  struct Case {
    const char* name;
    BOOL ok;
    DWORD err;
  };
  const Case cases[] = {
      {"new", TRUE, 0},
      {"new", FALSE, ERROR_ALREADY_EXISTS},
      {"file", FALSE, ERROR_ALREADY_EXISTS},  // any entry of that name
      {"a/b", FALSE, ERROR_PATH_NOT_FOUND},   // one level only
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(CreateDirectoryA(P(c.name).c_str(), nullptr), c.ok) << c.name;
    EXPECT_EQ(GetLastError(), c.err) << c.name;
  }
}

TEST_F(FileApi, CopyFileResults) {
  // Longer than the "abc" copied over it: a copy that did not truncate its target would leave "abc
  // content".
  ASSERT_TRUE(dir_.Write("other", "old content"));
  struct Case {
    const char* from;
    const char* to;
    BOOL failIfExists;
    BOOL ok;
    DWORD err;
  };
  // An existing target gives 80 here, whereas creating a directory or moving onto an existing
  // entry gives 183. The first row makes the "copy" that the second is refused.
  const Case cases[] = {
      {"file", "copy", TRUE, TRUE, 0},
      {"file", "copy", TRUE, FALSE, ERROR_FILE_EXISTS},
      {"file", "other", FALSE, TRUE, 0},  // replaces
      {"missing", "x", FALSE, FALSE, ERROR_FILE_NOT_FOUND},
      {"nodir/x", "x", FALSE, FALSE, ERROR_PATH_NOT_FOUND},
      {"file", "nodir/x", FALSE, FALSE, ERROR_PATH_NOT_FOUND},
      {"dir", "x", FALSE, FALSE, ERROR_ACCESS_DENIED},
      {"file", "dir", FALSE, FALSE, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(CopyFileA(P(c.from).c_str(), P(c.to).c_str(), c.failIfExists),
              c.ok)
        << c.from << " -> " << c.to;
    EXPECT_EQ(GetLastError(), c.err) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(dir_.Read("copy"), "abc");
  EXPECT_EQ(dir_.Read("other"), "abc");  // fully replaced, not overlaid
  EXPECT_EQ(dir_.Read("file"), "abc");
}

TEST_F(FileApi, CopyFileOfEmptyAndLargeFiles) {
  std::string big;
  // Since 7 is odd, the low byte of i * 7 runs through all 256 values before repeating, so the
  // data include NUL, line ends and other bytes that a text-mode copy could alter.
  for (int i = 0; i < 200000; ++i) big.push_back(static_cast<char>(i * 7));
  ASSERT_TRUE(dir_.Write("big", big));
  ASSERT_TRUE(dir_.Write("empty", ""));
  EXPECT_TRUE(CopyFileA(P("big").c_str(), P("big.bak").c_str(), FALSE));
  EXPECT_TRUE(CopyFileA(P("empty").c_str(), P("empty.bak").c_str(), FALSE));
  EXPECT_EQ(dir_.Read("big.bak"), big);
  EXPECT_TRUE(dir_.Exists("empty.bak"));
  EXPECT_EQ(dir_.Read("empty.bak"), "");
}

TEST_F(FileApi, CopyFileToFullDiskFails) {
  // On Linux /dev/full opens normally but fails writes with ENOSPC. Three bytes fit in a stdio
  // buffer, so the error may appear only at the flush or close and must still be reported.
  EXPECT_FALSE(CopyFileA(P("file").c_str(), "/dev/full", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
}

TEST_F(FileApi, MoveFileExResults) {
  ASSERT_TRUE(dir_.Write("target", "old"));
  EXPECT_FALSE(MoveFileExA(P("file").c_str(), P("target").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(dir_.Read("target"), "old");

  EXPECT_TRUE(MoveFileExA(P("file").c_str(), P("target").c_str(),
                          MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(dir_.Read("target"), "abc");
  EXPECT_FALSE(dir_.Exists("file"));

  EXPECT_FALSE(MoveFileExA(P("file").c_str(), P("x").c_str(),
                           MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The source exists here, so only the target's directory is missing. rename(2) reports ENOENT
  // for either, yet the codes must differ: 2 above, 3 here.
  EXPECT_FALSE(MoveFileExA(P("target").c_str(), P("nodir/x").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(MoveFileExA(P("target").c_str(), P("fresh").c_str(), 0));
  EXPECT_EQ(dir_.Read("fresh"), "abc");
}

TEST_F(FileApi, StatGivesSizeModeAndTime) {
  struct _stat64i32 st;
  ASSERT_EQ(_stat64i32(P("file").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 3);
  EXPECT_TRUE(st.st_mode & S_IFREG);
  EXPECT_GT(st.st_mtime, 0);
  ASSERT_EQ(_stat64i32((dir_.path() + "\\dir").c_str(), &st), 0);
  EXPECT_TRUE((st.st_mode & S_IFMT) == S_IFDIR);

  errno = 0;
  EXPECT_EQ(_stat64i32(P("missing").c_str(), &st), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileApi, CallsGoThroughTheCurrentEnv) {
  // Declared before the scope that binds it, so it is destroyed after that scope.
  vtplat::FaultEnv env;
  env.Fail(vtplat::EnvOp::kRemoveFile, EACCES);
  env.Fail(vtplat::EnvOp::kMakeDirectory, ENOSPC);
  env.Fail(vtplat::EnvOp::kOpenFile, EMFILE, 0, "copy");
  env.Fail(vtplat::EnvOp::kFileStatus, EIO, 0, "file");
  vtplat::ScopedRun<vtplat::RunContext> scoped(&env);

  // "other" does not exist yet, so the real file system would give 2; the 5 shows that the
  // injected EACCES was used.
  EXPECT_FALSE(DeleteFileA(P("other").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(CreateDirectoryA(P("new").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  ASSERT_TRUE(dir_.Write("other", "x"));
  EXPECT_FALSE(CopyFileA(P("other").c_str(), P("copy").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_OPEN_FILES));
  EXPECT_FALSE(dir_.Exists("copy"));
  struct _stat64i32 st;
  errno = 0;
  EXPECT_EQ(_stat64i32(P("file").c_str(), &st), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(dir_.Exists("file"));
  EXPECT_EQ(env.Calls(vtplat::EnvOp::kRemoveFile), 1);
}

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_ALREADY_EXISTS);
  // Starts at a nonzero value, so the 0 checked below must have come from the new thread's own
  // fresh error code.
  DWORD other = 1;
  std::thread t([&] {
    other = GetLastError();
    SetLastError(5);
  });
  t.join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

TEST(Win32FromErrno, MapsTheCommonFailures) {
  struct Case {
    int err;
    DWORD code;
  };
  // ENOENT maps to 2 alone, as errno cannot tell a missing file from a missing directory; calls
  // that promise 3 for the latter have to find that out themselves. EEXIST maps to 183, so the 80
  // of a refused copy is likewise not this mapping's result.
  const Case cases[] = {
      {0, 0},      {ENOENT, 2},  {ENOTDIR, 3},        {EACCES, 5},
      {EPERM, 5},  {EISDIR, 5},  {EEXIST, 183},       {ENOSPC, 112},
      {ENOMEM, 8}, {EINVAL, 87}, {ENAMETOOLONG, 206},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VtWin32FromErrno(c.err), c.code) << c.err;
}

TEST(FileApiLinkStatus, DescribesTheEntryItselfNeverWhatALinkLeadsTo) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("file", "12345"));
  // Set explicitly because the umask would otherwise decide the permission bits compared at the
  // end.
  ASSERT_EQ(0, ::chmod(dir.File("file").c_str(), 0640));
  ASSERT_EQ(0, ::symlink("file", dir.File("link").c_str()));
  ASSERT_EQ(0, ::mkfifo(dir.File("fifo").c_str(), 0600));
  struct Case {
    const char* name;
    uint32_t kind;
  };
  // The empty name leaves the path ending in a backslash, which names the temporary directory
  // itself.
  for (const Case& c : {Case{"file", S_IFREG}, Case{"link", S_IFLNK},
                        Case{"fifo", S_IFIFO}, Case{"", S_IFDIR}}) {
    struct _stat64i32 st;
    ASSERT_EQ(0, VtLinkStatus((dir.path() + "\\" + c.name).c_str(), &st))
        << c.name;
    EXPECT_EQ(c.kind, st.st_mode & S_IFMT) << c.name;
  }
  struct _stat64i32 st;
  ASSERT_EQ(0, VtLinkStatus(dir.File("file").c_str(), &st));
  EXPECT_EQ(5, st.st_size);
  EXPECT_EQ(0640u, st.st_mode & 07777u);
  EXPECT_EQ(-1, VtLinkStatus(dir.File("missing").c_str(), &st));
  EXPECT_EQ(ENOENT, errno);
}

}  // namespace
