/*
 * Checks the progress line byte for byte: the formatting functions are called directly, and the
 * display runs on a hand-moved clock while it writes to a temporary file or a pseudo-terminal. The
 * constructor used here starts no thread, so a redraw happens only inside a test's own Update or
 * Tick and the expected bytes are exact. The clock must be moved before the call that should see
 * the new time. Where the display sits in an inner block, its destructor's wipe belongs to the
 * compared output.
 */
#include "roster/vtrosterprogress.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Time stands still until a test adds to m_nNowMs; the readings are counted so that a test can
// prove the display did not even ask.
class FakeClock : public vtplat::Clock {
 public:
  uint64_t NowMs() override {
    ++m_nCalls;
    return m_nNowMs;
  }
  // Not zero, so a display that took absolute time for elapsed time would draw too early and fail.
  uint64_t m_nNowMs = 1000000;
  int m_nCalls = 0;
};

// What the display wrote, through a real file descriptor.
class Capture {
 public:
  Capture() : m_pFile(tmpfile()) {}
  ~Capture() { fclose(m_pFile); }
  int fd() const { return fileno(m_pFile); }
  // pread leaves the file position alone, so a test may look in the middle of a run and the
  // display's next write still lands at the end.
  std::string Bytes() const {
    std::string out;
    char buf[512];
    ssize_t n;
    off_t off = 0;
    while ((n = pread(fd(), buf, sizeof(buf), off)) > 0) {
      out.append(buf, static_cast<size_t>(n));
      off += n;
    }
    return out;
  }

 private:
  FILE* m_pFile;
};

// The erase follows the text and so removes what a longer old line left to its right.
std::string Drawn(const std::string& text) { return "\r" + text + "\033[K"; }
const char kWiped[] = "\r\033[K";

// The rate is the average since the start, with one decimal below 10, and the time left is rounded
// up: 3800 nodes at 400/s are 9.5 s, shown as 10s. With hours the seconds are dropped: 99999 nodes
// at 0.5/s are 199998 s, or 55h33m. A count above the total is taken as the total, in the rate
// too.
TEST(RosterProgressFormat, NodesRateAndTimeLeft) {
  struct Case {
    size_t done, total;
    uint64_t elapsedMs;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, 10, 0, "vtroster: 0/10 nodes"},
      {0, 10, 5000, "vtroster: 0/10 nodes"},  // no rate before the first node
      {5, 10, 1000, "vtroster: 5/10 nodes, 5.0 nodes/s, 1s left"},
      {1200, 5000, 3000, "vtroster: 1200/5000 nodes, 400 nodes/s, 10s left"},
      {3, 10, 1000, "vtroster: 3/10 nodes, 3.0 nodes/s, 3s left"},  // 2.33s up
      {100, 10000, 10000, "vtroster: 100/10000 nodes, 10 nodes/s, 16m30s left"},
      {1, 100000, 2000, "vtroster: 1/100000 nodes, 0.5 nodes/s, 55h33m left"},
      {10, 10, 1000, "vtroster: 10/10 nodes, 10 nodes/s, 0s left"},
      {12, 10, 1000, "vtroster: 10/10 nodes, 10 nodes/s, 0s left"},
  };
  for (const Case& c : cases) {
    char buf[128];
    size_t n = CVtRosterProgress::Format(buf, sizeof(buf), c.done, c.total,
                                         c.elapsedMs);
    EXPECT_EQ(c.text, std::string(buf)) << c.done << "/" << c.total;
    EXPECT_EQ(strlen(c.text), n);
  }
}

// Size 12 leaves 11 characters and the NUL; the result is the length after the cut, not that of
// the whole text.
TEST(RosterProgressFormat, CutToTheBuffer) {
  char buf[12];
  size_t n = CVtRosterProgress::Format(buf, sizeof(buf), 5, 10, 1000);
  EXPECT_EQ(11u, n);
  EXPECT_EQ("vtroster: 5", std::string(buf));
}

TEST(RosterProgress, ARunShorterThanTheRedrawTimeShowsNothing) {
  FakeClock clock;
  Capture out;
  {
    CVtRosterProgress progress(3, out.fd(), &clock, 80);
    for (size_t i = 0; i < 3; ++i) {
      // 250 / 4 is 62 in whole numbers, so the last update comes at 186 ms, short of the first
      // redraw.
      clock.m_nNowMs += CVtRosterProgress::kRedrawMs / 4;
      progress.Update(i);
    }
  }
  EXPECT_EQ("", out.Bytes());
}

TEST(RosterProgress, RedrawsAFewTimesASecondAndWipesAtTheEnd) {
  FakeClock clock;
  Capture out;
  {
    CVtRosterProgress progress(100, out.fd(), &clock, 80);
    // One node every 50 ms for one second.
    for (size_t done = 1; done <= 20; ++done) {
      // Five steps make one redraw interval, so 4 of the 20 updates draw. At the first, 95 nodes
      // at 20/s are 4.75 s, shown as 5s.
      clock.m_nNowMs += 50;
      progress.Update(done);
    }
  }
  // Drawn at 250, 500, 750 and 1000 ms: 20 nodes/s.
  std::string want = Drawn("vtroster: 5/100 nodes, 20 nodes/s, 5s left") +
                     Drawn("vtroster: 10/100 nodes, 20 nodes/s, 5s left") +
                     Drawn("vtroster: 15/100 nodes, 20 nodes/s, 5s left") +
                     Drawn("vtroster: 20/100 nodes, 20 nodes/s, 4s left") +
                     kWiped;
  EXPECT_EQ(want, out.Bytes());
}

TEST(RosterProgress, ClearWipesOnceAndALaterUpdateDrawsAgain) {
  FakeClock clock;
  Capture out;
  CVtRosterProgress progress(4, out.fd(), &clock, 0);
  clock.m_nNowMs += 1000;
  progress.Update(2);
  progress.Clear();
  progress.Clear();
  clock.m_nNowMs += 1000;
  // 4 nodes in the 2000 ms since the start give 2.0 nodes/s: Clear does not restart the average.
  progress.Update(4);
  progress.Clear();
  EXPECT_EQ(Drawn("vtroster: 2/4 nodes, 2.0 nodes/s, 1s left") + kWiped +
                Drawn("vtroster: 4/4 nodes, 2.0 nodes/s, 0s left") + kWiped,
            out.Bytes());
}

TEST(RosterProgress, ALineNeverReachesTheLastColumnAndDropsWholeParts) {
  FakeClock clock;
  Capture out;
  {
    CVtRosterProgress progress(100, out.fd(), &clock, 20);
    clock.m_nNowMs += 1000;
    progress.Update(50);
  }
  EXPECT_EQ(Drawn("50/100 nodes") + kWiped, out.Bytes());
}

// The full text has 50 characters and needs 51 columns, as the last one stays free. Without the
// rate it has 36, then 27 without the time left, 17 without the name and 11 as bare counts, so the
// cases sit on both sides of 51, 37, 28, 18 and 12.
TEST(RosterProgressFormat, NarrowLinesDropTheRateThenTheTimeLeftNeverCut) {
  struct Case {
    int columns;
    uint64_t waitingMs;
    const char* text;
  };
  // 10971 of 20000 after 10 s: 1097 nodes/s, 9s left.
  const std::vector<Case> cases = {
      {0, 0, "vtroster: 10971/20000 nodes, 1097 nodes/s, 9s left"},
      {80, 0, "vtroster: 10971/20000 nodes, 1097 nodes/s, 9s left"},
      {51, 0, "vtroster: 10971/20000 nodes, 1097 nodes/s, 9s left"},
      {50, 0, "vtroster: 10971/20000 nodes, 9s left"},
      {37, 0, "vtroster: 10971/20000 nodes, 9s left"},
      {36, 0, "vtroster: 10971/20000 nodes"},
      {28, 0, "vtroster: 10971/20000 nodes"},
      {27, 0, "10971/20000 nodes"},
      {20, 0, "10971/20000 nodes"},
      {18, 0, "10971/20000 nodes"},
      {17, 0, "10971/20000"},
      {12, 0, "10971/20000"},
      {11, 0, ""},
      {8, 0, ""},
      {1, 0, ""},
      // No answer for a while: how long, instead of the rate and time left.
      {80, 999, "vtroster: 10971/20000 nodes, 1097 nodes/s, 9s left"},
      {80, 1000, "vtroster: 10971/20000 nodes, waiting 1s"},
      {80, 65000, "vtroster: 10971/20000 nodes, waiting 1m05s"},
      {38, 3000, "vtroster: 10971/20000 nodes"},
      {8, 3000, ""},
  };
  // The waiting part is dropped whole as well: with "waiting 3s" the text has 39 characters, too
  // many for 38 columns.
  for (const Case& c : cases) {
    char buf[160];
    size_t n = CVtRosterProgress::FormatFitted(buf, sizeof(buf), 10971, 20000,
                                               10000, c.waitingMs, c.columns);
    EXPECT_EQ(c.text, std::string(buf)) << c.columns << " " << c.waitingMs;
    EXPECT_EQ(strlen(c.text), n);
  }
  char buf[160];
  CVtRosterProgress::FormatFitted(buf, sizeof(buf), 0, 5, 0, 2000, 80);
  EXPECT_STREQ("vtroster: 0/5 nodes, waiting 2s", buf);
}

TEST(RosterProgress, EraseSequenceOnlyWhereTheTerminalKnowsIt) {
  using Erase = CVtRosterProgress::Erase;
  EXPECT_EQ(Erase::kBlanks, CVtRosterProgress::EraseFor(nullptr));
  EXPECT_EQ(Erase::kBlanks, CVtRosterProgress::EraseFor(""));
  EXPECT_EQ(Erase::kBlanks, CVtRosterProgress::EraseFor("dumb"));
  EXPECT_EQ(Erase::kBlanks, CVtRosterProgress::EraseFor("unknown"));
  EXPECT_EQ(Erase::kEscape, CVtRosterProgress::EraseFor("xterm-256color"));
  EXPECT_EQ(Erase::kEscape, CVtRosterProgress::EraseFor("linux"));
}

TEST(RosterProgress, BlanksRedrawOverALongerLineAndWipeIt) {
  FakeClock clock;
  Capture out;
  {
    CVtRosterProgress progress(100, out.fd(), &clock, 80,
                               CVtRosterProgress::Erase::kBlanks);
    clock.m_nNowMs += 1000;
    progress.Update(10);  // "..., 10 nodes/s, 9s left"
    clock.m_nNowMs += 1000;
    progress.Tick();  // a second without an answer
  }
  const std::string first = "vtroster: 10/100 nodes, 10 nodes/s, 9s left";
  const std::string second = "vtroster: 10/100 nodes, waiting 1s";
  // The first line has 43 characters and the second 34, so 9 blanks cover the rest. The final wipe
  // still goes over all 43 columns.
  EXPECT_EQ("\r" + first + "\r" + second +
                std::string(first.size() - second.size(), ' ') + "\r" +
                std::string(first.size(), ' ') + "\r",
            out.Bytes());
  EXPECT_EQ(std::string::npos, out.Bytes().find('\033'));
}

TEST(RosterProgress, WaitingIsShownOnlyAfterASecondWithoutAnAnswer) {
  FakeClock clock;
  Capture out;
  CVtRosterProgress progress(10, out.fd(), &clock, 0);
  // Before the first answer the wait counts from the start, so 500 ms is too short and 1000 ms is
  // enough.
  clock.m_nNowMs += 500;
  progress.Tick();  // answers are only slow to start: nothing yet
  EXPECT_EQ("", out.Bytes());
  clock.m_nNowMs += 500;
  progress.Tick();
  EXPECT_EQ(Drawn("vtroster: 0/10 nodes, waiting 1s"), out.Bytes());
  clock.m_nNowMs += 100;
  progress.Tick();     // not yet time for a redraw
  progress.Update(1);  // an answer: the line says so at the next redraw
  clock.m_nNowMs += 300;
  progress.Tick();  // answered 300 ms ago: no waiting line
  // 400 ms after the last redraw this one draws: 1 node in 1400 ms is 0.7 nodes/s, and the 9 left
  // need 12.6 s, shown as 13s.
  progress.Update(1);
  EXPECT_EQ(Drawn("vtroster: 0/10 nodes, waiting 1s") +
                Drawn("vtroster: 1/10 nodes, 0.7 nodes/s, 13s left"),
            out.Bytes());
  progress.Clear();
}

TEST(RosterProgress, BelowTheNarrowestWidthNoLineAtAll) {
  FakeClock clock;
  Capture out;
  {
    CVtRosterProgress progress(100, out.fd(), &clock, 8);
    for (size_t done = 1; done <= 20; ++done) {
      clock.m_nNowMs += 100;
      progress.Update(done);
    }
  }
  EXPECT_EQ("", out.Bytes());
}

// The bytes waiting on a pseudo-terminal's master side.
std::string Drain(int master) {
  std::string out;
  pollfd p = {master, POLLIN, 0};
  char buf[512];
  // 100 ms without data ends the loop; read alone would block, because the terminal side is still
  // open.
  while (poll(&p, 1, 100) > 0) {
    ssize_t n = read(master, buf, sizeof(buf));
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

TEST(RosterProgress, FollowsTheWidthOfItsTerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(0, grantpt(master));
  ASSERT_EQ(0, unlockpt(master));
  int tty = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  struct winsize ws = {};
  ws.ws_row = 24;
  ws.ws_col = 30;
  ASSERT_EQ(0, ioctl(tty, TIOCSWINSZ, &ws));
  FakeClock clock;
  {
    // With -1 the width comes from tty. At 30 columns the 22 characters of name and count fit, but
    // not the 31 with the time left; at 20 the name goes too.
    CVtRosterProgress progress(100, tty, &clock, -1);
    clock.m_nNowMs += 1000;
    progress.Update(50);
    EXPECT_EQ(Drawn("vtroster: 50/100 nodes"), Drain(master));
    ws.ws_col = 20;
    ASSERT_EQ(0, ioctl(tty, TIOCSWINSZ, &ws));
    clock.m_nNowMs += 1000;
    progress.Update(60);
    EXPECT_EQ(Drawn("60/100 nodes"), Drain(master));
  }
  EXPECT_EQ(kWiped, Drain(master));
  close(tty);
  close(master);
}

TEST(RosterProgress, WithoutATerminalItNeitherWritesNorReadsTheClock) {
  FakeClock clock;
  {
    CVtRosterProgress progress(1000, -1, &clock, 80);
    for (size_t done = 0; done < 1000; ++done) {
      clock.m_nNowMs += 100;
      progress.Update(done);
    }
  }
  // Compared after the block, so the constructor and destructor are covered as well.
  EXPECT_EQ(0, clock.m_nCalls);
}

TEST(RosterProgress, AFailedWriteTurnsTheDisplayOff) {
  FakeClock clock;
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    CVtRosterProgress progress(10, fd, &clock, 80);
    clock.m_nNowMs += 1000;
    progress.Update(1);  // write fails: EBADF
    // Taken after the failed write: the next Update must return before it reads the clock.
    const int nCalls = clock.m_nCalls;
    clock.m_nNowMs += 1000;
    progress.Update(2);
    EXPECT_EQ(nCalls, clock.m_nCalls);
  }
  close(fd);
}

TEST(RosterProgress, TheSteadyClockDoesNotGoBack) {
  vtplat::Clock* clock = vtplat::Clock::System();
  ASSERT_EQ(clock, vtplat::Clock::System());
  uint64_t a = clock->NowMs();
  usleep(20000);
  uint64_t b = clock->NowMs();
  // The margin below the 20 ms slept leaves room for readings in whole milliseconds.
  EXPECT_GE(b, a + 15);
}

}  // namespace
