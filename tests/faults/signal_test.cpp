// SIGTERM and SIGINT at random points of a long run (enumeration, node
// loop, report): the built vtroster must always print exactly the cancel
// line and end with status 5. The points are random from a fixed seed;
// each falls after the handler is installed (the trace shows the domain
// name, which is read after that).
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>
#include <time.h>

namespace e2e {
namespace {

void SleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// New report files (".report.csv.<hex>") in dir.
int LeftoverNewFiles(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      n += std::string(e->d_name).rfind(".report.csv.", 0) == 0;
    closedir(d);
  }
  return n;
}

TEST(Signals, TermOrIntAtARandomPointAlwaysCancels) {
  Sandbox box;
  box.WriteTraceIni(FileModeTrace(2));
  Qsd qsd(box);
  // About a millisecond per node makes the run last well past the latest
  // signal: with a query window of W, W queries wait W ms each at once.
  const char* window = std::getenv("VT_QUERY_WINDOW");
  std::string nodeDelay = window && *window ? window : "1";
  qsd.Generate(1500);
  qsd.Edit({"--set-fault", "*moid*", "delay", nodeDelay});
  box.WriteFwDomain(qsd.Start(), 60000);
  const std::string report = box.Path("report.csv");
  // A cancelled run never replaces the report, nor leaves its new file.
  WriteFile(report, "earlier report\r\n");

  std::mt19937 random(20060314);
  std::uniform_int_distribution<int> delayMs(0, 900);
  for (int i = 0; i < 20; ++i) {
    int sig = i % 2 == 0 ? SIGTERM : SIGINT;
    int delay = delayMs(random);
    SCOPED_TRACE("run " + std::to_string(i) + ", signal " +
                 std::to_string(sig) + " after " + std::to_string(delay) +
                 " ms");
    remove(TraceFile(box).c_str());
    Child roster(RosterOptions(box, {"-f", report}));
    ASSERT_TRUE(
        WaitForText(TraceFile(box), "  Get Domain name : [FW1]", 30000));
    SleepMs(delay);
    ASSERT_FALSE(roster.Wait(0)) << "the run ended before the signal";
    roster.Signal(sig);
    ASSERT_TRUE(roster.Wait(10000)) << "still running after the signal";
    EXPECT_TRUE(WIFEXITED(roster.status()));
    EXPECT_EQ(5, WEXITSTATUS(roster.status()));
    EXPECT_EQ("vtroster: Canceled.\n", ReadFile(box.Path("roster.out")));
    EXPECT_EQ("earlier report\r\n", ReadFile(report));
    EXPECT_EQ(0, LeftoverNewFiles(box.root()));
    if (::testing::Test::HasFailure()) break;
  }
  qsd.Kill();
}

// A dropped terminal or ssh session (SIGHUP) at random points of a run
// cancels it as SIGTERM does: the cancel line, status 5, the old report,
// nothing left beside it.
TEST(Signals, HangUpAtARandomPointCancelsLikeTerm) {
  Sandbox box;
  box.WriteTraceIni(FileModeTrace(2));
  Qsd qsd(box);
  const char* window = std::getenv("VT_QUERY_WINDOW");
  std::string nodeDelay = window && *window ? window : "1";
  qsd.Generate(1500);
  qsd.Edit({"--set-fault", "*moid*", "delay", nodeDelay});
  box.WriteFwDomain(qsd.Start(), 60000);
  const std::string report = box.Path("report.csv");
  WriteFile(report, "earlier report\r\n");
  std::mt19937 random(20061228);
  std::uniform_int_distribution<int> delayMs(0, 900);
  for (int i = 0; i < 8; ++i) {
    int delay = delayMs(random);
    SCOPED_TRACE("run " + std::to_string(i) + ", SIGHUP after " +
                 std::to_string(delay) + " ms");
    remove(TraceFile(box).c_str());
    Child roster(RosterOptions(box, {"-f", report}));
    ASSERT_TRUE(
        WaitForText(TraceFile(box), "  Get Domain name : [FW1]", 30000));
    SleepMs(delay);
    ASSERT_FALSE(roster.Wait(0)) << "the run ended before the signal";
    roster.Signal(SIGHUP);
    ASSERT_TRUE(roster.Wait(10000)) << "still running after the signal";
    ASSERT_TRUE(WIFEXITED(roster.status())) << roster.status();
    EXPECT_EQ(5, WEXITSTATUS(roster.status()));
    EXPECT_EQ("vtroster: Canceled.\n", ReadFile(box.Path("roster.out")));
    EXPECT_EQ("earlier report\r\n", ReadFile(report));
    EXPECT_EQ(0, LeftoverNewFiles(box.root()));
    if (::testing::Test::HasFailure()) break;
  }
  qsd.Kill();
}

long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Whether process pid holds sig while it has no handler for it yet: its
// SigBlk line in /proc names sig, its SigCgt line does not.
bool HoldsWithoutHandler(pid_t pid, int sig) {
  std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  auto has = [&](const char* line) {
    size_t at = status.find(line);
    if (at == std::string::npos) return false;
    unsigned long long mask = std::strtoull(
        status.c_str() + at + std::strlen(line), nullptr, 16);
    return ((mask >> (sig - 1)) & 1) != 0;
  };
  return has("\nSigBlk:") && !has("\nSigCgt:");
}

// A SIGTERM at any moment from the program's first instruction on: the
// first thing the program does is to hold the cancel signals until its
// handler is in place, so every run prints exactly one console line, ends
// with the status that line stands for, and says why on standard error.
// Each run is watched from its start until it holds SIGTERM before it has
// a handler, then signalled at once or after a random part of a run's
// length. A run whose hold the watch missed (it was not scheduled in that
// moment) is not signalled; most runs must show the hold.
TEST(Signals, TermFromTheFirstMomentGivesExactlyOneConsoleLine) {
  Sandbox box;
  Qsd qsd(box);
  qsd.Generate(20);
  box.WriteFwDomain(qsd.Start(), 60000);
  const std::string report = box.Path("report.csv");
  long long start = NowMs();
  ASSERT_EQ(0, RunRoster(box, {"-f", report}).code);
  const long long runUs = (NowMs() - start) * 1000;
  std::mt19937 random(20070104);
  std::uniform_int_distribution<long long> delayUs(0, runUs);
  const int kRuns = 40;
  int held = 0;
  int canceled = 0;
  for (int i = 0; i < kRuns; ++i) {
    long long delay = i % 4 == 0 ? 0 : delayUs(random);
    SCOPED_TRACE("run " + std::to_string(i) + ", SIGTERM after " +
                 std::to_string(delay) + " us");
    Child roster(RosterOptions(box, {"-f", report}));
    long long deadline = NowMs() + 30000;
    bool blocked = false;
    bool ended = false;
    while (!(blocked = HoldsWithoutHandler(roster.pid(), SIGTERM)) &&
           !(ended = roster.Wait(0))) {
      ASSERT_LT(NowMs(), deadline) << "neither held nor ended";
    }
    if (!blocked) continue;  // the hold came and went unseen
    ++held;
    if (delay > 0) {
      timespec ts{static_cast<time_t>(delay / 1000000),
                  static_cast<long>(delay % 1000000) * 1000};
      nanosleep(&ts, nullptr);
    }
    roster.Signal(SIGTERM);
    ASSERT_TRUE(roster.Wait(30000)) << "still running after the signal";
    ASSERT_TRUE(WIFEXITED(roster.status()))
        << "ended by signal " << WTERMSIG(roster.status());
    const std::string out = ReadFile(box.Path("roster.out"));
    const std::string err = ReadFile(box.Path("roster.err"));
    if (WEXITSTATUS(roster.status()) == 5) {
      ++canceled;
      EXPECT_EQ("vtroster: Canceled.\n", out);
      EXPECT_EQ("vtroster: error: canceled by SIGTERM.\n", err);
    } else {
      EXPECT_EQ(0, WEXITSTATUS(roster.status()));
      EXPECT_EQ("vtroster: Completed.\n", out);
      EXPECT_EQ("", err);
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GE(held, kRuns / 2) << "the program did not hold SIGTERM at start";
  EXPECT_GT(canceled, 0);
  qsd.Kill();
}

// Signals around the end of a run, where the report is written and renamed
// into place: every run ends either cancelled with the old report or
// completed with the new one, with exactly one console line; never the new
// report with the cancel's status.
TEST(Signals, AroundTheCommitTheOldReportCancelsTheNewOneCompletes) {
  Sandbox box;
  box.WriteTraceIni(FileModeTrace(1));
  Qsd qsd(box);
  qsd.Generate(2000);
  box.WriteFwDomain(qsd.Start(), 60000);
  const std::string report = box.Path("report.csv");
  WriteFile(report, "earlier report\r\n");
  // One undisturbed run tells how long a run takes here, and what its
  // report holds.
  long long start = NowMs();
  {
    Child roster(RosterOptions(box, {"-f", report}));
    ASSERT_TRUE(roster.Wait(60000));
  }
  const long long runMs = std::max(1LL, NowMs() - start);
  const std::string newReport = ReadFile(report);
  ASSERT_NE("earlier report\r\n", newReport);

  std::mt19937 random(20061226);
  // From well before the end of a run to after it.
  std::uniform_int_distribution<long long> at(runMs * 6 / 10,
                                              runMs * 13 / 10 + 5);
  const int sigs[] = {SIGTERM, SIGINT, SIGHUP};
  int cancelled = 0, completed = 0;
  for (int i = 0; i < 24; ++i) {
    int sig = sigs[i % 3];
    long long delay = at(random);
    SCOPED_TRACE("run " + std::to_string(i) + ", signal " +
                 std::to_string(sig) + " after " + std::to_string(delay) +
                 " ms");
    WriteFile(report, "earlier report\r\n");
    Child roster(RosterOptions(box, {"-f", report}));
    SleepMs(static_cast<int>(delay));
    roster.Signal(sig);
    ASSERT_TRUE(roster.Wait(10000)) << "still running after the signal";
    ASSERT_TRUE(WIFEXITED(roster.status())) << roster.status();
    const std::string out = ReadFile(box.Path("roster.out"));
    if (WEXITSTATUS(roster.status()) == 5) {
      ++cancelled;
      EXPECT_EQ("vtroster: Canceled.\n", out);
      EXPECT_EQ("earlier report\r\n", ReadFile(report));
    } else {
      ++completed;
      EXPECT_EQ(0, WEXITSTATUS(roster.status()));
      EXPECT_EQ("vtroster: Completed.\n", out);
      EXPECT_EQ(newReport, ReadFile(report));
    }
    EXPECT_EQ(0, LeftoverNewFiles(box.root()));
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("%d runs cancelled, %d completed\n", cancelled, completed);
  qsd.Kill();
}

// SIGKILL at random points up to the end of the write: where the file
// system makes unnamed files, nothing is ever left beside the report, and
// the report is the old one or the whole new one.
TEST(Signals, KillDuringTheRunLeavesNothingBesideTheReport) {
  Sandbox box;
  {
    // The sandbox's file system must make unnamed files for this promise.
    int fd = open(box.root().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) GTEST_SKIP() << "no O_TMPFILE under " << box.root();
    close(fd);
  }
  box.WriteTraceIni(FileModeTrace(1));
  Qsd qsd(box);
  qsd.Generate(2000);
  box.WriteFwDomain(qsd.Start(), 60000);
  const std::string report = box.Path("report.csv");
  long long start = NowMs();
  {
    Child roster(RosterOptions(box, {"-f", report}));
    ASSERT_TRUE(roster.Wait(60000));
  }
  const long long runMs = std::max(1LL, NowMs() - start);
  const std::string newReport = ReadFile(report);
  std::mt19937 random(20061227);
  std::uniform_int_distribution<long long> at(runMs / 2, runMs);
  for (int i = 0; i < 12; ++i) {
    long long delay = at(random);
    SCOPED_TRACE("run " + std::to_string(i) + ", SIGKILL after " +
                 std::to_string(delay) + " ms");
    WriteFile(report, "earlier report\r\n");
    Child roster(RosterOptions(box, {"-f", report}));
    SleepMs(static_cast<int>(delay));
    roster.Signal(SIGKILL);
    ASSERT_TRUE(roster.Wait(10000));
    std::string now = ReadFile(report);
    EXPECT_TRUE(now == "earlier report\r\n" || now == newReport);
    EXPECT_EQ(0, LeftoverNewFiles(box.root()));
    if (::testing::Test::HasFailure()) break;
  }
  qsd.Kill();
}

}  // namespace
}  // namespace e2e
