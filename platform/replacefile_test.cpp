/*
 * Checks FileReplacement against real files, links, FIFOs and descriptors in temporary
 * directories, looking at directory entries, contents, modes and inodes rather than at return
 * values alone. Simple cases go through a helper that opens, writes and commits in one call; cases
 * about the time between those steps hold the object themselves. An environment set for a scope
 * replaces the default one, to inject a failing step, count calls or rule out unnamed files. Since
 * FileReplacement asks for the current environment at each step, that scope has to outlast the
 * object, whose destructor may still remove a file. Text modes write "\r\n" for "\n", so expected
 * contents and byte counts include the extra byte.
 */
#include "platform/replacefile.h"

#include "platform/env.h"
#include "platform/pendingfile.h"
#include "platform/testenv.h"
#include "platform/runcontext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vtplat::EnvOp;
using vtplat::FaultEnv;
using vtplat::FileReplacement;
using EnvRun = vtplat::ScopedRun<vtplat::RunContext>;
using vtplat::TempDir;

// The order is whatever readdir gives, so a caller expecting several names has to sort them first.
// A directory that cannot be opened yields an empty list.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  return names;
}

// Uses lstat, so a symbolic link reports itself and not what it leads to; that is how the tests
// tell a kept link from a replaced one. The result holds type and permission bits together, and 0
// stands for a missing entry.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Writes text through a replacement of path and commits it.
int Replace(const std::string& path, const std::string& text,
            const char* mode = "wt") {
  FileReplacement r;
  FILE* fp = r.Open(path.c_str(), mode);
  // Open's errno comes back through the same int as Commit's result, so 0 means that both stages
  // worked.
  if (fp == nullptr) return errno;
  // The result can be ignored here: a failed write leaves the stream's error flag set, and Commit
  // turns that into EIO.
  std::fputs(text.c_str(), fp);
  return r.Commit();
}

// The umask belongs to the whole process, so it is put back even when an ASSERT leaves the test
// early.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t m) : old_(::umask(m)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// Whether the file system under the test's temp dirs makes unnamed files
// (tmpfs and ext4 do); tests of the unnamed way skip where it does not.
bool UnnamedFilesHere() {
  TempDir dir;
  // Asks the default environment directly, so the answer does not depend on an environment a test
  // has set. "x" only tells which directory to use; the file never gets a name, and closing it is
  // all the cleanup needed.
  FILE* fp = vtplat::Env::Default()->OpenUnnamedFile(dir.File("x").c_str());
  if (fp == nullptr) return false;
  std::fclose(fp);
  return true;
}

TEST(FileReplacement, NewContentTakesThePlaceWithThePermissionsOfTheOld) {
  // With unnamed files the new one is invisible until the commit; without
  // them it lies beside the report under a name of its own.
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed new file" : "named new file");
    if (unnamed && !UnnamedFilesHere()) continue;
    vtplat::NamedFilesOnlyEnv namedOnly;
    std::unique_ptr<EnvRun> scoped;
    // The pointer lets one loop body run with or without the override. The environment is declared
    // before it and so is destroyed after it.
    if (!unnamed) scoped.reset(new EnvRun(&namedOnly));
    TempDir dir;
    ASSERT_TRUE(dir.Write("report.csv", "old\r\n"));
    ASSERT_EQ(0, ::chmod(dir.File("report.csv").c_str(), 0640));
    // With this umask a newly created file would get 0666 & ~077 = 0600, so the 0640 expected
    // below can only come from the old report's mode being set on the new file.
    ScopedUmask mask(077);  // the old file's bits win over the umask
    FileReplacement r;
    FILE* fp = r.Open(dir.File("report.csv").c_str(), "wt");
    ASSERT_NE(fp, nullptr);
    std::fputs("a\nb\n", fp);
    // Pushes the bytes out of the stdio buffer, so the check below holds with new content already
    // written and not merely waiting in memory.
    std::fflush(fp);
    // Until the commit, readers see the old file.
    EXPECT_EQ("old\r\n", dir.Read("report.csv"));
    if (unnamed) {
      EXPECT_EQ(std::vector<std::string>{"report.csv"}, Entries(dir.path()));
      EXPECT_EQ("", r.newPath());
    } else {
      ASSERT_EQ(2u, Entries(dir.path()).size());
      // Cuts off the directory and the slash after it. What is left is ".report.csv." with 12
      // characters plus 16 hex digits, 28 in all.
      std::string newName = r.newPath().substr(dir.path().size() + 1);
      EXPECT_EQ(0u, newName.find(".report.csv."));
      EXPECT_EQ(16u, newName.size() - std::string(".report.csv.").size());
    }
    EXPECT_EQ(0, r.Commit());
    EXPECT_EQ("a\r\nb\r\n", dir.Read("report.csv"));
    EXPECT_EQ(static_cast<mode_t>(S_IFREG | 0640),
              ModeOf(dir.File("report.csv")));
    // The name beside the report must be gone as well: the rename uses it up, and Commit then
    // clears the stored path.
    EXPECT_EQ(std::vector<std::string>{"report.csv"}, Entries(dir.path()));
    EXPECT_EQ("", r.newPath());
  }
}

TEST(FileReplacement, UnnamedNewFileGetsTheNameOfAMissingReportAtOnce) {
  if (!UnnamedFilesHere()) GTEST_SKIP() << "no O_TMPFILE here";
  TempDir dir;
  ASSERT_EQ(0, ::mkdir(dir.File("sub").c_str(), 0700));
  // No fault is armed; this environment is here only to count the calls that reach it.
  vtplat::FaultEnv env;
  EnvRun scoped(&env);
  ScopedUmask mask(022);
  ASSERT_EQ(0, Replace(dir.File("sub/new.csv"), "x\n"));
  EXPECT_EQ("x\r\n", dir.Read("sub/new.csv"));
  EXPECT_EQ(static_cast<mode_t>(S_IFREG | 0644),
            ModeOf(dir.File("sub/new.csv")));
  // The path is free, so the first link attempt already gives the file its final name and no
  // rename is needed.
  EXPECT_EQ(0, env.Calls(EnvOp::kRenameFile));  // linked, not renamed
  EXPECT_EQ(1, env.Calls(EnvOp::kLinkFile));
  // An existing report is replaced through a name of its own.
  ASSERT_EQ(0, Replace(dir.File("sub/new.csv"), "y\n"));
  EXPECT_EQ("y\r\n", dir.Read("sub/new.csv"));
  // This time linking to the path fails with EEXIST, so the file is linked under a fresh name and
  // renamed over the report, which takes the count from 0 to 1.
  EXPECT_EQ(1, env.Calls(EnvOp::kRenameFile));
  EXPECT_EQ(std::vector<std::string>{"new.csv"}, Entries(dir.File("sub")));
}

TEST(FileReplacement, NewReportGetsTheDefaultLessTheUmask) {
  TempDir dir;
  for (mode_t mask : {022, 077, 002}) {
    ScopedUmask scoped(mask);
    // Without the removal, the second round would find the regular file of the first and carry its
    // 0644 over instead of applying the new umask. The three rounds expect 0644, 0600 and 0664.
    std::remove(dir.File("r.csv").c_str());
    ASSERT_EQ(0, Replace(dir.File("r.csv"), "x\n"));
    EXPECT_EQ(static_cast<mode_t>(S_IFREG | (0666 & ~mask)),
              ModeOf(dir.File("r.csv")))
        << mask;
  }
}

TEST(FileReplacement, LinkIsReplacedAndItsTargetKept) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("secret", "not yours\n"));
  ASSERT_EQ(0, ::chmod(dir.File("secret").c_str(), 0600));
  // The test's user owns this link, but it leads to a regular file and lies outside the system
  // trees, so neither reason for opening in place applies.
  ASSERT_EQ(
      0, ::symlink(dir.File("secret").c_str(), dir.File("report.csv").c_str()));
  // Following a dangling link fails, so it does not count as leading to a stream and is replaced
  // like the other one.
  ASSERT_EQ(0, ::symlink("nowhere", dir.File("dangling").c_str()));
  ScopedUmask mask(022);
  EXPECT_EQ(0, Replace(dir.File("report.csv"), "line\n"));
  EXPECT_EQ(0, Replace(dir.File("dangling"), "line\n"));
  EXPECT_EQ("not yours\n", dir.Read("secret"));
  EXPECT_EQ(static_cast<mode_t>(S_IFREG | 0600), ModeOf(dir.File("secret")));
  // The link's target lends nothing, not even its permissions.
  EXPECT_EQ(static_cast<mode_t>(S_IFREG | 0644),
            ModeOf(dir.File("report.csv")));
  EXPECT_EQ("line\r\n", dir.Read("report.csv"));
  EXPECT_EQ("line\r\n", dir.Read("dangling"));
  // An ordinary open for writing would have followed the link and created this file.
  EXPECT_FALSE(dir.Exists("nowhere"));
}

TEST(FileReplacement, EveryFailingStepKeepsTheOldFileAndLeavesNothingBehind) {
  // arm sets up one fault in a fresh environment; openFails tells whether Open or only Commit has
  // to report it, and want is the errno value expected from that step.
  struct Case {
    const char* name;
    void (*arm)(FaultEnv*);
    bool openFails;
    int want;
  };
  // The existing report makes some cases reachable: its permissions have to be copied, which gives
  // "mode" its call, and it blocks the direct link, so even an unnamed file ends in a rename.
  // "create" and "link" use errors other than EEXIST, since EEXIST would start another try under a
  // new name.
  const Case cases[] = {
      {"disk full", [](FaultEnv* e) { e->FailWrites(ENOSPC); }, false, ENOSPC},
      {"sync", [](FaultEnv* e) { e->Fail(EnvOp::kSyncFile, EIO); }, false, EIO},
      {"rename", [](FaultEnv* e) { e->Fail(EnvOp::kRenameFile, EXDEV); }, false,
       EXDEV},
      {"create", [](FaultEnv* e) { e->Fail(EnvOp::kOpenFile, EMFILE); }, true,
       EMFILE},
      {"mode", [](FaultEnv* e) { e->Fail(EnvOp::kSetFileMode, EPERM); }, true,
       EPERM},
      {"link", [](FaultEnv* e) { e->Fail(EnvOp::kLinkFile, EIO); }, false, EIO},
  };
  vtplat::NamedFilesOnlyEnv namedOnly;
  const bool unnamedHere = UnnamedFilesHere();
  for (bool unnamed : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (unnamed ? ", unnamed" : ", named"));
      // Only an unnamed new file is linked.
      bool linkCase = std::string(c.name) == "link";
      if ((unnamed && !unnamedHere) || (linkCase && !unnamed)) continue;
      TempDir dir;
      ASSERT_TRUE(dir.Write("report.csv", "old\r\n"));
      // The faults are layered over a base environment, and the base decides whether the new file
      // is unnamed or named.
      FaultEnv env(unnamed ? vtplat::Env::Default() : &namedOnly);
      c.arm(&env);
      EnvRun scoped(&env);
      FileReplacement r;
      FILE* fp = r.Open(dir.File("report.csv").c_str(), "wt");
      if (c.openFails) {
        EXPECT_EQ(nullptr, fp);
        EXPECT_EQ(c.want, errno);
      } else {
        ASSERT_NE(nullptr, fp);
        std::fputs("new\n", fp);  // buffered: the failure shows at the commit
        EXPECT_EQ(c.want, r.Commit());
      }
      EXPECT_EQ("old\r\n", dir.Read("report.csv"));
      // r is still alive here, so the cleanup has to have been done by the failing Open or Commit
      // itself and not by the destructor.
      EXPECT_EQ(std::vector<std::string>{"report.csv"}, Entries(dir.path()));
    }
}

TEST(FileReplacement, WriteThatFailedBeforeTheCommitIsNeverCommitted) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("report.csv", "old\r\n"));
  FaultEnv env;
  env.FailWrites(ENOSPC);
  EnvRun scoped(&env);
  FileReplacement r;
  FILE* fp = r.Open(dir.File("report.csv").c_str(), "wt");
  ASSERT_NE(nullptr, fp);
  errno = 0;
  // The text is meant to exceed the stream's buffer, so the write fails here and not at the
  // commit. The error flag then makes Commit return EIO without flushing, whereas the "disk full"
  // case above gets ENOSPC because its five buffered bytes first fail in Commit's own flush.
  EXPECT_EQ(EOF, std::fputs(std::string(100000, 'n').c_str(), fp));
  EXPECT_EQ(ENOSPC, errno);
  EXPECT_EQ(EIO, r.Commit());  // nothing left to flush, but data are missing
  EXPECT_EQ("old\r\n", dir.Read("report.csv"));
  EXPECT_EQ(std::vector<std::string>{"report.csv"}, Entries(dir.path()));
}

TEST(FileReplacement, AbortOrDestructionDropsTheNewFile) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("report.csv", "old\r\n"));
  {
    FileReplacement r;
    ASSERT_NE(nullptr, r.Open(dir.File("report.csv").c_str(), "wt"));
    r.Abort();
    // Abort has cleared the stream, so Commit sees an object with nothing open. The destructor's
    // own Abort then does nothing.
    EXPECT_EQ(EINVAL, r.Commit());
  }
  {
    FileReplacement r;
    FILE* fp = r.Open(dir.File("report.csv").c_str(), "wb");
    ASSERT_NE(nullptr, fp);
    // Leaving the block with this text uncommitted makes the destructor do the cleanup.
    std::fputs("half", fp);
  }
  EXPECT_EQ("old\r\n", dir.Read("report.csv"));
  EXPECT_EQ(std::vector<std::string>{"report.csv"}, Entries(dir.path()));
}

TEST(FileReplacement, PendingNewFileIsWhatACancelRemoves) {
  // Only a named new file is there to remove; an unnamed one has no name
  // until the commit, and goes with the process.
  vtplat::NamedFilesOnlyEnv namedOnly;
  EnvRun scoped(&namedOnly);
  TempDir dir;
  ASSERT_TRUE(dir.Write("report.csv", "old\r\n"));
  FileReplacement r;
  FILE* fp = r.Open(dir.File("report.csv").c_str(), "wt");
  ASSERT_NE(nullptr, fp);
  std::fputs("new\n", fp);
  ASSERT_EQ(2u, Entries(dir.path()).size());
  // Removes the file by name while the stream is still open. Writing, flushing and syncing go on
  // working on the open file, so the loss first shows at the rename, as ENOENT below.
  vtplat::RemovePendingFiles();
  EXPECT_EQ(std::vector<std::string>{"report.csv"}, Entries(dir.path()));
  // With its new file gone the replacement cannot take place.
  EXPECT_EQ(ENOENT, r.Commit());
  EXPECT_EQ("old\r\n", dir.Read("report.csv"));
  // Once committed, nothing of it is pending any more.
  ASSERT_EQ(0, Replace(dir.File("report.csv"), "kept\n"));
  // Commit has released the hold, so this call must leave the finished report alone.
  vtplat::RemovePendingFiles();
  EXPECT_EQ("kept\r\n", dir.Read("report.csv"));
}

TEST(FileReplacement, TwoWritersOfOnePathEachLeaveAWholeFile) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed new files" : "named new files");
    vtplat::NamedFilesOnlyEnv namedOnly;
    std::unique_ptr<EnvRun> scoped;
    if (!unnamed) scoped.reset(new EnvRun(&namedOnly));
    TempDir dir;
    const std::string path = dir.File("report.csv");
    // Both are open at once on a path that does not exist yet. In the unnamed round, the second
    // writer commits first and links straight to the free path; the first then finds it taken and
    // goes through a name of its own, so both ways of committing are run.
    FileReplacement first, second;
    FILE* a = first.Open(path.c_str(), "wt");
    FILE* b = second.Open(path.c_str(), "wt");
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    if (!unnamed) {
      EXPECT_NE(first.newPath(), second.newPath());
    }
    // Much longer than the other writer's text, so a mix of the two would show. It has no newline,
    // so text mode leaves it unchanged and it can be compared as it is.
    const std::string longText(200000, 'a');
    std::fputs(longText.c_str(), a);
    std::fputs("b\n", b);
    EXPECT_EQ(0, second.Commit());
    EXPECT_EQ("b\r\n", dir.Read("report.csv"));
    EXPECT_EQ(0, first.Commit());
    EXPECT_EQ(longText, dir.Read("report.csv"));
    EXPECT_EQ(std::vector<std::string>{"report.csv"}, Entries(dir.path()));
  }
}

TEST(FileReplacement, WhatIsNeitherFileNorLinkIsOpenedInPlace) {
  TempDir dir;
  ASSERT_EQ(0, ::mkfifo(dir.File("fifo").c_str(), 0600));
  // Opening a FIFO for writing blocks until it has a reader, so the reading end comes first, and
  // O_NONBLOCK keeps this open from waiting for a writer.
  int reader = ::open(dir.File("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(0, Replace(dir.File("fifo"), "to the reader\n"));
  char buf[64] = {};
  // "to the reader" has 13 characters, and "\r\n" makes 15. The zeroed buffer ends the string for
  // the comparison below.
  EXPECT_EQ(15, ::read(reader, buf, sizeof buf));
  EXPECT_STREQ("to the reader\r\n", buf);
  ::close(reader);
  EXPECT_TRUE(S_ISFIFO(ModeOf(dir.File("fifo"))));

  // The errors of an open of the path itself.
  ASSERT_EQ(0, ::mkdir(dir.File("sub").c_str(), 0700));
  struct Case {
    std::string path;
    int want;
  };
  // The cases fail at different points. The directory, the path with a trailing slash and the
  // empty path are opened in place and get that open's error. A missing or non-directory parent
  // already fails the status query, so the error comes from trying to create the new file.
  const Case cases[] = {
      {dir.File("sub"), EISDIR},
      {dir.File("sub/"), EISDIR},
      {dir.path() + "\\sub", EISDIR},  // suite notation
      {dir.File("missing/report.csv"), ENOENT},
      {dir.File("fifo/report.csv"), ENOTDIR},
      {"", ENOENT},
  };
  for (const Case& c : cases) {
    FileReplacement r;
    EXPECT_EQ(nullptr, r.Open(c.path.c_str(), "wt")) << c.path;
    EXPECT_EQ(c.want, errno) << c.path;
  }
  EXPECT_FALSE(dir.Exists("missing"));
  EXPECT_EQ((std::vector<std::string>{}), Entries(dir.File("sub")));
}

TEST(FileReplacement, OwnLinkToAStreamIsFollowedAnyOtherLinkReplaced) {
  // /dev/stdout is a link of root's to the process's own output; a link
  // somebody else planted is never followed, even to a FIFO or device.
  TempDir dir;
  ASSERT_EQ(0, ::mkfifo(dir.File("fifo").c_str(), 0600));
  int reader = ::open(dir.File("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(0, ::symlink(dir.File("fifo").c_str(), dir.File("own").c_str()));
  // The link belongs to the effective user and leads to a FIFO, so it is opened in place; the 8
  // characters arrive as 10 bytes.
  EXPECT_EQ(0, Replace(dir.File("own"), "via link\n"));
  char buf[64] = {};
  EXPECT_EQ(10, ::read(reader, buf, sizeof buf));
  EXPECT_TRUE(S_ISLNK(ModeOf(dir.File("own"))));

  ASSERT_EQ(0,
            ::symlink(dir.File("fifo").c_str(), dir.File("planted").c_str()));
  // Handing the link to another owner needs root. lchown changes the link itself, not the FIFO,
  // and the new owner is neither root nor the effective user, so the link no longer counts as the
  // user's own.
  if (::geteuid() != 0 ||
      ::lchown(dir.File("planted").c_str(), 4711, 4711) != 0) {
    ::close(reader);
    GTEST_SKIP() << "a link of another user needs root to make";
  }
  EXPECT_EQ(0, Replace(dir.File("planted"), "report\n"));
  EXPECT_TRUE(S_ISREG(ModeOf(dir.File("planted"))));
  EXPECT_EQ("report\r\n", dir.Read("planted"));
  // The earlier text has been read and no writer is left, so the read gives end of file or an
  // error, but no bytes.
  EXPECT_LE(::read(reader, buf, sizeof buf), 0);  // nothing reached the FIFO
  ::close(reader);
}

// Follows links, unlike ModeOf. An unchanged inode shows that the file itself was written to,
// where a replacement would have put a new file under the same name. 0 stands for a failed stat.
ino_t InodeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(FileReplacement, DescriptorNamesAreWrittenThroughNeverReplaced) {
  // A descriptor on a file, as standard output is under `>> cron.log`: its
  // names lead to a regular file, and must still reach the descriptor.
  TempDir dir;
  ASSERT_TRUE(dir.Write("out.log", "before\n"));
  const ino_t inode = InodeOf(dir.File("out.log"));
  // O_APPEND puts each write at the end, so the rounds below add up instead of overwriting one
  // another.
  int fd = ::open(dir.File("out.log").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  const std::string n = std::to_string(fd);
  ASSERT_EQ(0, ::symlink(("/dev/fd/" + n).c_str(), dir.File("mine").c_str()));
  // A relative link to a link, so the descriptor must be found through more than one step.
  ASSERT_EQ(0, ::symlink("mine", dir.File("chain").c_str()));
  std::string want = "before\n";
  for (const std::string& path :
       {"/proc/self/fd/" + n, "/dev/fd/" + n, dir.File("mine"),
        dir.File("chain"),
        "/proc/" + std::to_string(::getpid()) + "/fd/" + n}) {
    SCOPED_TRACE(path);
    // Commit closes its stream in every round, yet the next round still needs fd, so closing that
    // stream must not close the descriptor it was opened from.
    EXPECT_EQ(0, Replace(path, "line\n"));
    want += "line\r\n";
    EXPECT_EQ(want, dir.Read("out.log"));
    EXPECT_EQ(inode, InodeOf(dir.File("out.log")));
  }
  EXPECT_TRUE(S_ISLNK(ModeOf(dir.File("mine"))));
  EXPECT_TRUE(S_ISLNK(ModeOf(dir.File("chain"))));
  // The extra parentheses keep the macro from splitting the braced list at its commas. The names
  // are sorted because readdir promises no order.
  EXPECT_EQ((std::vector<std::string>{"chain", "mine", "out.log"}), [&] {
    std::vector<std::string> e = Entries(dir.path());
    std::sort(e.begin(), e.end());
    return e;
  }());
  ::close(fd);
  // A closed descriptor is an error, never a file made in its name.
  FileReplacement r;
  // Has to run before pipe() below, which takes the lowest free descriptors and could give this
  // number a new meaning. The name still counts as a descriptor's, so Open returns that error and
  // does not go on to create a file.
  EXPECT_EQ(nullptr, r.Open(("/dev/fd/" + n).c_str(), "wt"));
  EXPECT_EQ(EBADF, errno);

  // A pipe, too.
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  EXPECT_EQ(0, Replace("/dev/fd/" + std::to_string(fds[1]), "piped\n"));
  char buf[32] = {};
  EXPECT_EQ(7, ::read(fds[0], buf, sizeof buf));
  EXPECT_STREQ("piped\r\n", buf);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(FileReplacement, DevStdoutOnAFileAppendsToIt) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("cron.log", "earlier run\n"));
  const ino_t inode = InodeOf(dir.File("cron.log"));
  // Standard output is redirected in a child, so the test program's own output stays where it was.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = ::open(dir.File("cron.log").c_str(), O_WRONLY | O_APPEND);
    // Exit status 97 means that the setup failed and 98 that the replacement did. _exit keeps the
    // child from flushing stdio buffers copied from the parent or running its exit handlers.
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(97);
    int rc = Replace("/dev/stdout", "report\n");
    ::_exit(rc == 0 ? 0 : 98);
  }
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ("earlier run\nreport\r\n", dir.Read("cron.log"));
  // Appended content alone could also come from a rewritten copy; the same inode rules that out.
  EXPECT_EQ(inode, InodeOf(dir.File("cron.log")));
  EXPECT_TRUE(S_ISLNK(ModeOf("/dev/stdout")));
}

TEST(FileReplacement, OnlyWriteModesAndOneOpenAtATime) {
  TempDir dir;
  FileReplacement r;
  // Only the first character of the mode is checked, and for the empty string that is the
  // terminating zero.
  for (const char* mode : {"rt", "a", "at+", ""}) {
    EXPECT_EQ(nullptr, r.Open(dir.File("x").c_str(), mode)) << mode;
    EXPECT_EQ(EINVAL, errno);
  }
  EXPECT_EQ(nullptr, r.Open(nullptr, "wt"));
  ASSERT_NE(nullptr, r.Open(dir.File("x").c_str(), "wt"));
  // The refused second Open leaves the first one untouched, so the Commit below still succeeds.
  // The directory then holds "x" alone, which shows that the refused call created no "y".
  EXPECT_EQ(nullptr, r.Open(dir.File("y").c_str(), "wt"));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(0, r.Commit());
  EXPECT_EQ((std::vector<std::string>{"x"}), Entries(dir.path()));
}

}  // namespace
