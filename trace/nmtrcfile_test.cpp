/*
 * Runs the trace file writer against real files in a scratch directory and compares what it leaves
 * there byte for byte. A fixture binds a run context whose environment fixes the local time and
 * can make single file operations fail, so stamps are predictable and rare branches can be
 * reached. A test calls Ready first, because the writer drops records until NMtrcInit has set up
 * the directory, then prepares files and calls the writer. Later tests put another environment
 * over the fixture's, to keep replaced backups or to report the file as moved, and the last one
 * goes in through NMtrcPrint4 to fail allocations.
 */
#include "trace/nmtrcfile.h"

#include "mx/mxalloc_testing.h"
#include "platform/testenv.h"
#include "trace/nmtrc.h"
#include "trace/nmtrcstate.h"
#include "trace/trace_test_util.h"
#include "platform/runcontext.h"

#include <cerrno>
#include <chrono>
#include <sys/file.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// The stamp field for the time the fixture's clock is set to: 23 characters and the closing blank,
// 24 bytes, a length the size sums below count on.
const char kStamp[] = "2006/03/14 09:05:07:042 ";

// The member order matters: faults wraps clock and install binds faults, so the reverse order of
// destruction unbinds the context before the environments it points to go away.
class TrcFile : public ::testing::Test {
 protected:
  // File mode in NM01_GUI below the working directory, size limit 100.
  void Ready(unsigned size = 100) {
    // A size of 0 leaves the default limit in force, which DefaultLimitIs1024000 relies on.
    sc.WriteIni(1, 0, size);
    ASSERT_EQ(NMtrcInit(1, nullptr), 1);
  }
  // The path is relative, so it depends on the working directory staying the same for the whole
  // test.
  static std::string In(const char* name) {
    return std::string("NM01_GUI/") + name;
  }

  TraceScenario sc;
  vtplat::FixedClockEnv clock{vtplat::MakeSystemTime(2006, 3, 14, 9, 5, 7, 42)};
  vtplat::FaultEnv faults{&clock};
  vtplat::ScopedRun<vtplat::RunContext> install{&faults};
};

TEST_F(TrcFile, RecordIsStampLocationAndMessage) {
  Ready();
  NMtrcWriteFile("VtTrace4.txt", ".\\vtroster", 51,
                 "0x9f4 ****[START]:vtroster called.****");
  // The base name starts after the last backslash, so the leading dot is gone; "vtroster(51)" has
  // 12 characters and gets 6 blanks to fill 18 columns.
  EXPECT_EQ(TraceScenario::Read(In("VtTrace4.txt")),
            std::string(kStamp) +
                "vtroster(51)      : 0x9f4 ****[START]:vtroster called.****");
}

TEST_F(TrcFile, StampPadsEveryField) {
  Ready();
  // The year is padded with a blank and the other values with zeros, so 987 still gives a field of
  // 24 characters.
  clock.Set(vtplat::MakeSystemTime(987, 1, 2, 3, 4, 5, 6));
  NMtrcWriteFile("VtTrace1.txt", "f", 1, "m");
  EXPECT_EQ(TraceScenario::Read(In("VtTrace1.txt")).substr(0, 24),
            " 987/01/02 03:04:05:006 ");
}

TEST_F(TrcFile, LocationIsTheBaseNameInEighteenColumnsNeverCut) {
  Ready();
  struct {
    const char* file;
    unsigned line;
    const char* field;
  } cases[] = {{".\\vtrosterutil", 294, "vtrosterutil(294) : "},
               {".\\vtrosterutil", 2940, "vtrosterutil(2940): "},
               {".\\vtrosterutil", 29400, "vtrosterutil(29400): "},
               {"plain", 7, "plain(7)          : "},
               {"a\\b\\c.cpp", 1, "c.cpp(1)          : "},
               {"dir\\", 3, "(3)               : "},
               {"", 0, "(0)               : "}};
  for (const auto& c : cases) {
    // Records are appended, so the file of the previous case has to go before the whole content
    // can be compared.
    std::remove(In("VtTrace2.txt").c_str());
    NMtrcWriteFile("VtTrace2.txt", c.file, c.line, "m");
    EXPECT_EQ(TraceScenario::Read(In("VtTrace2.txt")),
              std::string(kStamp) + c.field + "m")
        << c.file;
  }
}

// The stream adopted in text mode writes each LF as CR LF, so a CR already in front of it ends up
// doubled. The writer adds no line end of its own: the second stamp follows directly after "b".
TEST_F(TrcFile, TextModeDoublesTheCarriageReturnAndRecordsRunOn) {
  Ready();
  NMtrcWriteFile("VtTrace4.txt", "f", 1, "a\r\nb");
  NMtrcWriteFile("VtTrace4.txt", "f", 2, "c\n");
  EXPECT_EQ(TraceScenario::Read(In("VtTrace4.txt")),
            std::string(kStamp) + "f(1)              : a\r\r\nb" + kStamp +
                "f(2)              : c\r\n");
}

// The size is checked before the record is added. At 100 bytes the file is still within the limit
// and grows past it with this record; at 101 it is moved first.
TEST_F(TrcFile, RotationOnlyAfterTheLimitIsPassed) {
  Ready(100);
  struct {
    size_t before;
    bool rotated;
  } cases[] = {{99, false}, {100, false}, {101, true}};
  const std::string record = std::string(kStamp) + "f(1)              : new";
  for (const auto& c : cases) {
    // A backup left by an earlier case would make the check that nothing was moved fail.
    std::remove(In("VtTrace4.bak").c_str());
    std::string old(c.before, 'o');
    TraceScenario::Write(In("VtTrace4.txt"), old);
    NMtrcWriteFile("VtTrace4.txt", "f", 1, "new");
    if (c.rotated) {
      EXPECT_EQ(TraceScenario::Read(In("VtTrace4.bak")), old);
      EXPECT_EQ(TraceScenario::Read(In("VtTrace4.txt")), record);
    } else {
      EXPECT_FALSE(TraceScenario::Exists(In("VtTrace4.bak"))) << c.before;
      EXPECT_EQ(TraceScenario::Read(In("VtTrace4.txt")), old + record);
    }
  }
}

TEST_F(TrcFile, DefaultLimitIs1024000) {
  Ready(0);
  // Exactly at the limit, so the first record is still appended and only the second one finds the
  // file too large.
  TraceScenario::Write(In("VtTrace4.txt"), std::string(1024000, 'o'));
  NMtrcWriteFile("VtTrace4.txt", "f", 1, "x");
  EXPECT_FALSE(TraceScenario::Exists(In("VtTrace4.bak")));
  NMtrcWriteFile("VtTrace4.txt", "f", 1, "y");
  // The old content plus one record: 24 bytes of stamp, 20 of location (18 columns and ": ") and 1
  // of message.
  EXPECT_EQ(TraceScenario::Read(In("VtTrace4.bak")).size(),
            1024000u + 24 + 20 + 1);
  EXPECT_EQ(TraceScenario::Read(In("VtTrace4.txt")),
            std::string(kStamp) + "f(1)              : y");
}

TEST_F(TrcFile, SecondRotationReplacesTheBackup) {
  // A limit of 10 is shorter than one record, so every write after the first finds a file that has
  // to be moved.
  Ready(10);
  TraceScenario::Write(In("VtTrace4X.txt"), std::string(11, '1'));
  NMtrcWriteFile("VtTrace4X.txt", "f", 1, "first");
  EXPECT_EQ(TraceScenario::Read(In("VtTrace4X.bak")), std::string(11, '1'));
  NMtrcWriteFile("VtTrace4X.txt", "f", 1, "second");
  // The eleven '1' bytes are gone by now: one backup is kept, and the second move replaced it.
  EXPECT_EQ(TraceScenario::Read(In("VtTrace4X.bak")),
            std::string(kStamp) + "f(1)              : first");
  EXPECT_EQ(TraceScenario::Read(In("VtTrace4X.txt")),
            std::string(kStamp) + "f(1)              : second");
}

TEST_F(TrcFile, FailedMoveRemovesTheStaleBackupAndTriesOnceMore) {
  Ready(10);
  std::string old(50, 'o');
  TraceScenario::Write(In("VtTrace4.txt"), old);
  TraceScenario::Write(In("VtTrace4.bak"), "previous backup");
  // The count of 1 limits the fault to the first rename, so the retry after the stale backup is
  // removed succeeds.
  faults.Fail(vtplat::EnvOp::kRenameFile, EACCES, 1);
  // Counting starts here, so that calls made during set-up do not add to the two renames expected
  // below.
  faults.ResetCounts();
  NMtrcWriteFile("VtTrace4.txt", "f", 1, "new");
  EXPECT_EQ(faults.Calls(vtplat::EnvOp::kRenameFile), 2);
  EXPECT_EQ(TraceScenario::Read(In("VtTrace4.bak")), old);
  EXPECT_EQ(TraceScenario::Read(In("VtTrace4.txt")),
            std::string(kStamp) + "f(1)              : new");
}

// Both renames fail, so the writer falls back to deleting the trace file, and to truncating the
// open one when the delete fails too. The 70 old bytes are lost either way.
TEST_F(TrcFile, MoveThatKeepsFailingStartsTheFileAfreshSoTheLimitHolds) {
  const std::string record = std::string(kStamp) + "f(1)              : new";
  struct Case {
    const char* name;
    bool failDelete;  // the trace file cannot be deleted either: truncated
  };
  for (const Case& c : {Case{"deleted", false}, Case{"truncated", true}}) {
    SCOPED_TRACE(c.name);
    Ready(60);  // one record (47 bytes) stays below it
    TraceScenario::Write(In("VtTrace4.txt"), std::string(70, 'o'));
    TraceScenario::Write(In("VtTrace4.bak"), "previous backup");
    faults.ClearFaults();
    // Without a count the fault stays until it is cleared, so it hits the first move and the retry
    // alike.
    faults.Fail(vtplat::EnvOp::kRenameFile, EACCES);
    if (c.failDelete)
      faults.Fail(vtplat::EnvOp::kRemoveFile, EACCES, 0, "VtTrace4.txt");
    NMtrcWriteFile("VtTrace4.txt", "f", 1, "new");
    EXPECT_EQ(TraceScenario::Read(In("VtTrace4.txt")), record);
    // The stale backup was removed before the second try, and the delete fault names only the
    // trace file, so no backup is left in either case.
    EXPECT_FALSE(TraceScenario::Exists(In("VtTrace4.bak")));
    // Below the limit again: the next record is appended.
    faults.ClearFaults();
    // The file holds 47 bytes, not more than 60, so this record joins it without another move,
    // although the two together make 94.
    NMtrcWriteFile("VtTrace4.txt", "f", 1, "new");
    EXPECT_EQ(TraceScenario::Read(In("VtTrace4.txt")), record + record);
  }
}

// A file cannot be renamed over a directory, and the writer's delete leaves the directory alone,
// so the second move fails as well and the trace file is deleted and begun anew.
TEST_F(TrcFile, BackupNameTakenByADirectoryKeepsTheDirectoryAndTheLimit) {
  Ready(10);
  ASSERT_EQ(::mkdir(In("VtTrace4.bak").c_str(), 0700), 0);
  TraceScenario::Write(In("VtTrace4.bak/keep"), "not a trace file");
  TraceScenario::Write(In("VtTrace4.txt"), std::string(50, 'o'));
  NMtrcWriteFile("VtTrace4.txt", "f", 1, "new");
  EXPECT_EQ(TraceScenario::Read(In("VtTrace4.txt")),
            std::string(kStamp) + "f(1)              : new");
  EXPECT_EQ(TraceScenario::Read(In("VtTrace4.bak/keep")), "not a trace file");
  ::unlink(In("VtTrace4.bak/keep").c_str());
  ::rmdir(In("VtTrace4.bak").c_str());
}

// Four kinds of obstacle: a link to a file above the limit, which would be moved or appended to if
// followed; a FIFO without a reader, where a plain open for writing would block; a FIFO with a
// reader, where the open alone would succeed; and a directory.
TEST_F(TrcFile, WhatIsNotARegularFileIsNeverFollowedWaitedOnOrMoved) {
  Ready(10);
  TraceScenario::Write("outside", std::string(50, 'x'));  // above the limit
  // The target is resolved from the directory of the link, so "../outside" is the file written
  // just above.
  ASSERT_EQ(::symlink("../outside", In("VtTrace1.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo(In("VtTrace2.txt").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(In("VtTrace3.txt").c_str(), 0600), 0);
  // O_NONBLOCK lets the read end open without a writer and keeps the read below from waiting.
  int reader = ::open(In("VtTrace3.txt").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::mkdir(In("VtTrace5.txt").c_str(), 0700), 0);
  for (const char* name :
       {"VtTrace1.txt", "VtTrace2.txt", "VtTrace3.txt", "VtTrace5.txt"}) {
    NMtrcWriteFile(name, "f", 1, "dropped");
  }
  EXPECT_EQ(TraceScenario::Read("outside"), std::string(50, 'x'));
  char buf[16];
  // 0 means no writer is connected and -1 that no data is there; a positive count would be bytes
  // of the dropped record.
  EXPECT_LE(::read(reader, buf, sizeof buf), 0);
  ::close(reader);
  for (const char* bak :
       {"VtTrace1.bak", "VtTrace2.bak", "VtTrace3.bak", "VtTrace5.bak"}) {
    EXPECT_FALSE(TraceScenario::Exists(In(bak))) << bak;
  }
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report the regular file outside.
  ASSERT_EQ(::lstat(In("VtTrace1.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat(In("VtTrace2.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ::unlink(In("VtTrace1.txt").c_str());
  ::unlink(In("VtTrace2.txt").c_str());
  ::unlink(In("VtTrace3.txt").c_str());
  ::rmdir(In("VtTrace5.txt").c_str());
}

// A rename replaces the name, not what it points to, so the link disappears and its target keeps
// its content.
TEST_F(TrcFile, LinkAtTheBackupNameIsReplacedNotWrittenThrough) {
  Ready(10);
  TraceScenario::Write("outside", "kept");
  ASSERT_EQ(::symlink("../outside", In("VtTrace4.bak").c_str()), 0);
  TraceScenario::Write(In("VtTrace4.txt"), std::string(50, 'o'));
  NMtrcWriteFile("VtTrace4.txt", "f", 1, "new");
  EXPECT_EQ(TraceScenario::Read("outside"), "kept");
  struct stat st;
  ASSERT_EQ(::lstat(In("VtTrace4.bak").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(TraceScenario::Read(In("VtTrace4.bak")), std::string(50, 'o'));
}

TEST_F(TrcFile, RotationIsOneMoveWithoutCopyOrDelete) {
  Ready(10);
  TraceScenario::Write(In("VtTrace4.txt"), std::string(50, 'o'));
  faults.ResetCounts();
  NMtrcWriteFile("VtTrace4.txt", "f", 1, "m");
  // One rename and no delete means there is no moment at which the old records exist under neither
  // name.
  EXPECT_EQ(faults.Calls(vtplat::EnvOp::kRenameFile), 1);
  EXPECT_EQ(faults.Calls(vtplat::EnvOp::kRemoveFile), 0);
  EXPECT_EQ(faults.Calls(vtplat::EnvOp::kOpenFile),
            2);  // the full file, to lock it, and the new one
}

// Whoever may open the trace file can take its lock; a run must not hang on
// a holder that never lets go.
TEST_F(TrcFile, ALockHeldElsewhereDelaysOneRecordOnceAndLosesNone) {
  Ready();
  NMtrcWriteFile("VtTrace4.txt", "f", 1, "a");
  // A second open has a lock of its own, so it conflicts with the writer's even within one
  // process; read access is enough to take it exclusively.
  int holder = ::open(In("VtTrace4.txt").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(0, ::flock(holder, LOCK_EX));
  auto start = std::chrono::steady_clock::now();
  NMtrcWriteFile("VtTrace4.txt", "f", 2, "b");
  auto first = std::chrono::steady_clock::now();
  NMtrcWriteFile("VtTrace4.txt", "f", 3, "c");
  auto second = std::chrono::steady_clock::now();
  using std::chrono::milliseconds;
  // The first blocked record waits out the full time and sets lockGivenUp. The next one skips the
  // lock altogether, which is why it must take less than half of that.
  EXPECT_GE(first - start, milliseconds(kNMtrcLockWaitMs));
  EXPECT_LT(second - first, milliseconds(kNMtrcLockWaitMs / 2));
  ::close(holder);
  EXPECT_EQ(TraceScenario::Read(In("VtTrace4.txt")),
            std::string(kStamp) + "f(1)              : a" + kStamp +
                "f(2)              : b" + kStamp + "f(3)              : c");
}

TEST_F(TrcFile, MissingFileIsCreatedWithoutRotation) {
  Ready();
  faults.ResetCounts();
  // Opening for append creates the file with size 0, which is within the limit, so no move is
  // tried.
  NMtrcWriteFile("VtTrace7.txt", "f", 1, "m");
  EXPECT_TRUE(TraceScenario::Exists(In("VtTrace7.txt")));
  EXPECT_EQ(faults.Calls(vtplat::EnvOp::kRenameFile), 0);
}

TEST_F(TrcFile, FileThatCannotBeOpenedLosesOnlyThatRecord) {
  Ready();
  // Only one open fails. The writer does not retry it, so the first record is lost and the second
  // finds nothing in its way.
  faults.Fail(vtplat::EnvOp::kOpenFile, EACCES, 1);
  NMtrcWriteFile("VtTrace4.txt", "f", 1, "lost");
  EXPECT_FALSE(TraceScenario::Exists(In("VtTrace4.txt")));
  NMtrcWriteFile("VtTrace4.txt", "f", 1, "kept");
  EXPECT_EQ(TraceScenario::Read(In("VtTrace4.txt")),
            std::string(kStamp) + "f(1)              : kept");
}

// Ready is left out on purpose: the writer must return before it touches the file system at all.
TEST_F(TrcFile, NothingIsWrittenBeforeTheDirectoryIsReady) {
  faults.ResetCounts();
  NMtrcWriteFile("VtTrace4.txt", "f", 1, "m");
  EXPECT_EQ(faults.Calls(vtplat::EnvOp::kOpenFile), 0);
  EXPECT_EQ(faults.Calls(vtplat::EnvOp::kFileStatus), 0);
}

// Keeps every backup that a rotation is about to replace, under a name of
// its own (linked, so the move itself is the writer's as always), so that
// a test can read everything the writers ever wrote.
class KeepBackupsEnv : public vtplat::EnvWrapper {
 public:
  // Wraps the default environment rather than the fixture's, so the writers run with the real
  // clock and without injected faults.
  KeepBackupsEnv() : vtplat::EnvWrapper(vtplat::Env::Default()) {}
  // The hard link gives the old backup a second name before the rename takes the first one away,
  // so its data stays readable. The process id and a counter keep the names of different writers
  // and moves apart, as in VtTrace4.bak.4711.3.
  int RenameFile(const char* from, const char* to) override {
    const std::string target(to);
    // The length test comes first because size() - 4 would wrap around for a shorter name.
    if (target.size() > 4 &&
        target.compare(target.size() - 4, 4, ".bak") == 0) {
      const std::string kept = target + "." + std::to_string(::getpid()) + "." +
                               std::to_string(++m_nKept);
      ::link(to, kept.c_str());  // none yet: nothing to keep
    }
    return vtplat::EnvWrapper::RenameFile(from, to);
  }

 private:
  int m_nKept = 0;
};

// Writers in eight processes at once, with a limit that moves the file
// every few dozen records: each writer finds the file moved under it
// again and again while it waits for the lock, and still every record of
// every writer lands once in one of the files.
TEST_F(TrcFile, ManyWritersAtASmallLimitLoseNoRecord) {
  Ready(8192);
  const int kWriters = 8;
  const int kRecords = 3000;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child has to end inside this block: running on, it would fork further writers and repeat
    // the parent's checks. _exit also skips the clean-up of the fixture it inherited.
    if (pid == 0) {
      // Built after the fork, so every writer counts its own kept backups from 1.
      KeepBackupsEnv keep;
      vtplat::ScopedRun<vtplat::RunContext> use(&keep);
      for (int i = 0; i < kRecords; ++i) {
        const std::string text = "<" + std::to_string(w) + "." +
                                 std::to_string(i) + ">";
        NMtrcWriteFile("VtTrace4.txt", "f", 1, text.c_str());
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  // The files are read only after every writer has ended, so no record can still be on its way.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string all;
  int files = 0;
  if (DIR* d = ::opendir("NM01_GUI")) {
    while (dirent* e = ::readdir(d)) {
      // The prefix takes in the current file, the last backup and all the kept ones, which
      // together hold everything written.
      if (std::strncmp(e->d_name, "VtTrace4.", 9) != 0) continue;
      all += TraceScenario::Read(In(e->d_name));
      ++files;
    }
    ::closedir(d);
  }
  // Records of 49 to 52 bytes, 24000 of them, make about 1.24 million bytes, or roughly 150 files
  // of a little over 8192 bytes. Fewer than 101 would mean the race was hardly exercised.
  EXPECT_GT(files, 100) << "the limit did not make the writers rotate often";
  std::map<std::string, int> seen;
  // Neither the stamp nor the location contains '<', so each one found starts a message. The key
  // includes both brackets, as in "<3.17>", which keeps it apart from "<3.170>".
  for (size_t at = all.find('<'); at != std::string::npos;
       at = all.find('<', at + 1)) {
    ++seen[all.substr(at, all.find('>', at) - at + 1)];
  }
  int lost = 0;
  int doubled = 0;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kRecords; ++i) {
      // Looking up a missing key creates it with 0, so a lost record shows as 0 and not as an
      // error.
      int n = seen["<" + std::to_string(w) + "." + std::to_string(i) + ">"];
      if (n == 0) ++lost;
      if (n > 1) ++doubled;
    }
  }
  EXPECT_EQ(0, lost);
  EXPECT_EQ(0, doubled);
}

// A file that is moved again every time the writer has it (others that
// never stop rotating): the writer gives up reopening after the lock's
// wait and keeps the record in the file it holds.
class AlwaysMovedEnv : public vtplat::EnvWrapper {
 public:
  explicit AlwaysMovedEnv(vtplat::Env* target) : vtplat::EnvWrapper(target) {}
  // The wrapped call still supplies the result and the size; only the answer whether the file is
  // at its path is forced to false, after that call has set it.
  int StreamStatus(FILE* f, const char* p, bool* at, uint64_t* s) override {
    int rc = vtplat::EnvWrapper::StreamStatus(f, p, at, s);
    *at = false;
    return rc;
  }
};

// The writer leaves its reopen loop only when NowMs has passed the bound, so this needs that clock
// to run on while the local time of the stamp stays fixed.
TEST_F(TrcFile, FileMovedOnEveryOpenKeepsTheRecordAfterTheLockWait) {
  Ready();
  // Wraps the fixture's environment, not the default one, so the stamp can still be compared.
  AlwaysMovedEnv moved(&faults);
  vtplat::ScopedRun<vtplat::RunContext> use(&moved);
  auto start = std::chrono::steady_clock::now();
  NMtrcWriteFile("VtTrace4.txt", "f", 1, "kept");
  auto took = std::chrono::steady_clock::now() - start;
  using std::chrono::milliseconds;
  EXPECT_GE(took, milliseconds(kNMtrcLockWaitMs));
  // The upper bound shows that the wait applies to the whole loop and does not begin again with
  // each reopen.
  EXPECT_LT(took, milliseconds(kNMtrcLockWaitMs * 3));
  // One record only: the rounds before the last closed the file without writing to it.
  EXPECT_EQ(TraceScenario::Read(In("VtTrace4.txt")),
            std::string(kStamp) + "f(1)              : kept");
}

// Counts the directory entries, which include "." and ".." and the descriptor opendir itself uses.
// Only a comparison of two results means something, not the number alone; 0 means the directory
// could not be opened.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

// Out of memory passes to the caller, whichever allocation fails, and
// never leaves a trace file open or half written.
TEST_F(TrcFile, OutOfMemoryPassesThroughAndLeavesNoOpenFile) {
  Ready();
  int fds = OpenDescriptors();
  bool finished = false;
  // Fails the first allocation, then the second, and so on, until a call gets through because it
  // makes fewer than nth. The bound of 64 only keeps the loop from running on if that never
  // happens.
  for (int nth = 1; nth < 64 && !finished; ++nth) {
    // With no file to start from, one found after the exception must have been opened by this very
    // call.
    std::remove(In("VtTrace4.txt").c_str());
    // Lives for one round, so the read after the loop runs without a failing allocation.
    MxAllocProbe probe;
    probe.FailNth(nth);
    try {
      // Goes through the entry point, not the writer, so allocations made on the way to the writer
      // are covered too.
      NMtrcPrint4(1, ".\\nmutil", 10, "value %d", nth);
      finished = true;
    } catch (const CVtMemoryException&) {
      // The writer makes all its allocations before the open, so a call that throws must not even
      // have created the file.
      EXPECT_FALSE(TraceScenario::Exists(In("VtTrace4.txt"))) << nth;
    }
    EXPECT_EQ(OpenDescriptors(), fds) << nth;
  }
  EXPECT_TRUE(finished);
  // Rules out that the last call returned normally but dropped its record without a word.
  EXPECT_NE(TraceScenario::Read(In("VtTrace4.txt")).find("value"),
            std::string::npos);
}

}  // namespace
