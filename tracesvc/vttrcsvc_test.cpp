/*
 * Checks the trace calls of vttrcsvc.h from open to close, comparing the text and number of the
 * datagrams that come out. The VtTrcFake tests bind an in-memory transport whose flags make a
 * connect or send fail or find the queue full, so loss and recovery can be stepped through
 * exactly. The VtTrcReal tests leave the transport unbound, and most send to a DatagramListener
 * whose path they put in VTSUITE_TRACE_SOCKET. Both environment variables are read in VtTrcOpen,
 * so a test has to set them before it opens a handle. Stall state lives in globals of the library
 * and is dropped when the channel closes.
 */
#include "tracesvc/vttrcsvc.h"

#include "tracesvc/dgramlistener_testing.h"
#include "tracesvc/trctransport_testing.h"
#include "tracesvc/trcruncontext.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <gtest/gtest.h>
#include <chrono>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vttrc {
namespace {

// Sets or clears an environment variable for one test.
class ScopedVar {
 public:
  // A null value unsets the variable, while an empty string sets it to empty; the tests need both
  // cases. Objects for the same variable may nest, as in the loops below, because each one puts
  // back what it found.
  ScopedVar(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // Copied before setenv runs, since changing the environment can invalidate the pointer getenv
    // returned.
    if (had_) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedVar() {
    if (had_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Kept as a bare pointer and used again in the destructor, so the name must outlive the object;
  // the callers here pass literals.
  const char* name_;
  bool had_;
  std::string old_;
};

bool AllZero(const unsigned char* p) {
  for (int i = 0; i < VTTRC_HANDLE_SIZE; ++i)
    if (p[i]) return false;
  return true;
}

// Passes the exact text length and fixed values for the three arguments the library ignores (0, 2
// and 0). Tests of the length argument itself call VtTrcWrite directly.
int Write(void* h, unsigned level, const char* msg, int code = 'g',
          const char* file = ".\\vtroster", unsigned line = 51) {
  return VtTrcWrite(h, 0, level, file, line, 2,
                    static_cast<unsigned>(std::strlen(msg)), code, 0, msg);
}

// The part of a datagram after its time stamp, which the clock decides.
std::string AfterStamp(const std::string& d) {
  // The day is padded with a blank, not a zero ("Jan  5"), and seconds may reach the sixties for a
  // leap second. The priority is captured as group 1 so that it can be joined again to the text
  // after the stamp.
  static const std::regex stamp(
      "^(<[0-9]+>)(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "[ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] ");
  std::smatch m;
  // A datagram without a valid stamp comes back with a prefix no expectation contains, so the
  // comparison fails and prints the whole datagram.
  if (!std::regex_search(d, m, stamp)) return "no stamp: " + d;
  return m[1].str() + m.suffix().str();
}

class VtTrcFake : public ::testing::Test {
 protected:
  FaultingTransport fake;
  // Declared after fake because it holds a pointer to it: members are destroyed in reverse order,
  // so the binding ends while the transport still exists.
  vtplat::ScopedRun<RunContext> install{&fake};
  // Unset for each test, so the threshold is the default of 1 whatever the environment of the test
  // run holds.
  ScopedVar level{"VTSUITE_TRACE_LEVEL", nullptr};
  ScopedVar sock{"VTSUITE_TRACE_SOCKET", "/tmp/some/log"};
  // Starts as all zero bytes, the "not open" state, until a test calls VtTrcOpen.
  unsigned char h[VTTRC_HANDLE_SIZE] = {};
};

TEST_F(VtTrcFake, AllZeroHandleIsNotOpen) {
  // The handle's mark must be checked before the level: the zero area also holds a threshold of 0,
  // so checking level 1 against it first would return 0, meaning accepted, instead of -1.
  EXPECT_EQ(Write(h, 1, "x"), -1);
  EXPECT_EQ(VtTrcClose(h, 0), -1);
  EXPECT_EQ(fake.sendAttempts, 0);
  EXPECT_TRUE(fake.disconnects.empty());
}

TEST_F(VtTrcFake, NullHandleFailsEveryCall) {
  EXPECT_EQ(VtTrcOpen(nullptr, 0, "DoRadove"), -1);
  EXPECT_EQ(Write(nullptr, 1, "x"), -1);
  EXPECT_EQ(VtTrcClose(nullptr, 0), -1);
  // Shows that the open gave up before connecting, so no channel was left without a handle to
  // close it.
  EXPECT_TRUE(fake.connectPaths.empty());
}

TEST_F(VtTrcFake, SocketPathComesFromTheEnvironment) {
  struct {
    const char* value;
    const char* path;
  } cases[] = {{"/tmp/some/log", "/tmp/some/log"},
               {"", "/dev/log"},
               {nullptr, "/dev/log"}};
  for (const auto& c : cases) {
    // Hides the fixture's value for one round and restores it at the end of the round, before the
    // next case is set.
    ScopedVar v("VTSUITE_TRACE_SOCKET", c.value);
    fake.connectPaths.clear();
    ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
    ASSERT_EQ(fake.connectPaths.size(), 1u);
    EXPECT_EQ(fake.connectPaths[0], c.path);
    VtTrcClose(h, 0);
  }
}

TEST_F(VtTrcFake, FailedOpenLeavesAClosedHandle) {
  fake.failConnect = true;
  // Filled with junk so that the zero check below proves the failed open wrote the area; with a
  // zeroed area it would pass even if nothing was stored.
  std::memset(h, 0xAB, sizeof h);
  EXPECT_EQ(VtTrcOpen(h, 0, "DoRadove"), -1);
  EXPECT_TRUE(AllZero(h));
  EXPECT_EQ(Write(h, 1, "x"), -1);
  EXPECT_EQ(fake.sendAttempts, 0);
}

TEST_F(VtTrcFake, DatagramCarriesNameCodeLevelFileLineAndMessage) {
  ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
  ASSERT_EQ(Write(h, 1, "****[START]:vtroster called.****\r\n"), 0);
  ASSERT_EQ(fake.datagrams.size(), 1u);
  // The priority 13 is the syslog facility 1 (user) times 8 plus severity 5 (notice). The line
  // break that ended the message is missing from the expected text: it is cut off, not turned into
  // blanks.
  EXPECT_EQ(AfterStamp(fake.datagrams[0]),
            "<13>DoRadove[" + std::to_string(::getpid()) +
                "]: g 1 .\\vtroster(51): ****[START]:vtroster called.****");
}

TEST_F(VtTrcFake, LineBreaksInsideARecordGoOutAsBlanks) {
  ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
  // The length of 12 is larger than the 9 characters of the text, so the message must end at its
  // null. The last three break characters are cut, and each one further inside becomes one blank:
  // "x\r\ny\nz" goes out as "x  y z", with two blanks and then one.
  ASSERT_EQ(
      VtTrcWrite(h, 0, 1, ".\\a\r\nb", 7, 2, 12, 'g', 0, "x\r\ny\nz\r\r\n"), 0);
  ASSERT_EQ(fake.datagrams.size(), 1u);
  EXPECT_EQ(AfterStamp(fake.datagrams[0]), "<13>DoRadove[" +
                                               std::to_string(::getpid()) +
                                               "]: g 1 .\\a  b(7): x  y z");
}

TEST_F(VtTrcFake, OnlyLengthBytesOfTheMessageAreSent) {
  ASSERT_NE(VtTrcOpen(h, 0, "VtNmsv"), -1);
  ASSERT_EQ(VtTrcWrite(h, 0, 0, "f", 1, 2, 3, 'e', 0, "abcdef"), 0);
  // A length of 0 means an empty message, not "up to the null": the record still goes out with its
  // head, file and line.
  ASSERT_EQ(VtTrcWrite(h, 0, 0, "f", 2, 2, 0, 'e', 0, "abcdef"), 0);
  ASSERT_EQ(fake.datagrams.size(), 2u);
  EXPECT_EQ(AfterStamp(fake.datagrams[0]),
            "<13>VtNmsv[" + std::to_string(::getpid()) + "]: e 0 f(1): abc");
  EXPECT_EQ(AfterStamp(fake.datagrams[1]),
            "<13>VtNmsv[" + std::to_string(::getpid()) + "]: e 0 f(2): ");
}

TEST_F(VtTrcFake, ThresholdDecidesWhatIsSentNotWhatIsAccepted) {
  // An unset variable and "junk" both give the threshold 1, and "0" is raised to 1, so levels 0
  // and 1 go out in each of these cases. A withheld record still returns 0, which is why the
  // datagram count is compared as well.
  struct {
    const char* env;
    unsigned level;
    bool sent;
  } cases[] = {{nullptr, 0, true}, {nullptr, 1, true}, {nullptr, 2, false},
               {"3", 3, true},     {"3", 4, false},    {"junk", 2, false},
               {"0", 0, true},     {"0", 1, true},     {"0", 2, false}};
  for (const auto& c : cases) {
    ScopedVar v("VTSUITE_TRACE_LEVEL", c.env);
    ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
    size_t before = fake.datagrams.size();
    EXPECT_EQ(Write(h, c.level, "m"), 0);
    EXPECT_EQ(fake.datagrams.size() - before, c.sent ? 1u : 0u)
        << (c.env ? c.env : "(unset)") << " level " << c.level;
    VtTrcClose(h, 0);
  }
}

// A caller that asks first must come to the same answer as the write: a
// level sent by VtTrcWrite is at most the threshold, every other is not.
TEST_F(VtTrcFake, ThresholdCallAgreesWithWhatWriteSends) {
  // The last value does not fit 32 bits and is capped at 4294967295. A record is withheld when its
  // level is greater than the threshold, so under that cap even level 4294967295 is sent.
  struct {
    const char* env;
    unsigned threshold;
  } cases[] = {{nullptr, 1}, {"", 1},  {"junk", 1},
               {"0", 1},     {"3", 3}, {"99999999999", 4294967295u}};
  for (const auto& c : cases) {
    ScopedVar v("VTSUITE_TRACE_LEVEL", c.env);
    ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
    unsigned threshold = 12345;
    ASSERT_EQ(VtTrcGetThreshold(h, 0, &threshold), 0);
    EXPECT_EQ(threshold, c.threshold) << (c.env ? c.env : "(unset)");
    for (unsigned level : {0u, 1u, 2u, 3u, 4u, 4294967295u}) {
      size_t before = fake.datagrams.size();
      ASSERT_EQ(Write(h, level, "m"), 0);
      EXPECT_EQ(fake.datagrams.size() - before, level <= threshold ? 1u : 0u)
          << (c.env ? c.env : "(unset)") << " level " << level;
    }
    VtTrcClose(h, 0);
  }
}

TEST_F(VtTrcFake, ThresholdCallFailsWhereWriteSendsNothing) {
  unsigned threshold = 12345;
  EXPECT_EQ(VtTrcGetThreshold(nullptr, 0, &threshold), -1);
  EXPECT_EQ(VtTrcGetThreshold(h, 0, &threshold), -1);  // all zero: not open
  ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
  EXPECT_EQ(VtTrcGetThreshold(h, 0, nullptr), -1);
  unsigned char copy[VTTRC_HANDLE_SIZE + 1];
  // The handle area has no alignment promise, so the library has to copy it out rather than read
  // it through a typed pointer.
  std::memcpy(copy + 1, h, sizeof h);  // unaligned on purpose
  EXPECT_EQ(VtTrcGetThreshold(copy + 1, 0, &threshold), 0);
  EXPECT_EQ(threshold, 1u);
  VtTrcClose(h, 0);
  // Set to a value the library would not store here, so the check below shows that a failed call
  // leaves the caller's variable alone.
  threshold = 12345;
  EXPECT_EQ(VtTrcGetThreshold(h, 0, &threshold), -1);
  EXPECT_EQ(threshold, 12345u);
  EXPECT_EQ(fake.sendAttempts, 0);
}

// Each record carries the local time it was sent at, also when records
// follow each other within a second and across the next one.
TEST_F(VtTrcFake, EveryRecordCarriesTheTimeItWasSentAt) {
  ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
  auto stamp = [](std::time_t t) {
    static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr",
                                        "May", "Jun", "Jul", "Aug",
                                        "Sep", "Oct", "Nov", "Dec"};
    std::tm when;
    localtime_r(&t, &when);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s %2d %02d:%02d:%02d",
                  kMonths[when.tm_mon], when.tm_mday, when.tm_hour, when.tm_min,
                  when.tm_sec);
    return std::string(buf);
  };
  for (int i = 0; i < 3; ++i) {  // 1.2 s: at least one second boundary
    for (int j = 0; j < 3; ++j) {
      std::time_t before = std::time(nullptr);
      // Cleared before each write so that index 0 is the record just sent.
      fake.datagrams.clear();
      ASSERT_EQ(Write(h, 1, "m"), 0);
      std::time_t after = std::time(nullptr);
      ASSERT_EQ(fake.datagrams.size(), 1u);
      // Takes the 15 characters after the priority: month 3, blank, day 2, blank, time 8.
      std::string got = fake.datagrams[0].substr(
          fake.datagrams[0].find('>') + 1, 15);
      // The second may change between the two clock readings, so the stamp of either one is
      // accepted. A kept local time that was not renewed after the pause would match neither.
      EXPECT_TRUE(got == stamp(before) || got == stamp(after)) << got;
    }
    if (i < 2) ::usleep(600 * 1000);
  }
  VtTrcClose(h, 0);
}

TEST_F(VtTrcFake, CopiedHandleWritesThroughTheSameChannel) {
  ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
  unsigned char copy[VTTRC_HANDLE_SIZE + 1];
  std::memcpy(copy + 1, h, sizeof h);  // unaligned on purpose
  // The copy works because the handle holds the channel number and name by value and no pointer to
  // its own address. Closing one copy clears that area alone.
  EXPECT_EQ(Write(copy + 1, 1, "a"), 0);
  EXPECT_EQ(Write(h, 1, "b"), 0);
  ASSERT_EQ(fake.sendChannels.size(), 2u);
  EXPECT_EQ(fake.sendChannels[0], fake.sendChannels[1]);
}

TEST_F(VtTrcFake, CloseReleasesOnceAndClearsTheHandle) {
  ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
  EXPECT_EQ(VtTrcClose(h, 0), 0);
  EXPECT_TRUE(AllZero(h));
  // The first close wiped the handle's mark, so the second one stops before Disconnect. Without
  // that, a channel number already given to someone else could be released.
  EXPECT_EQ(VtTrcClose(h, 0), -1);
  EXPECT_EQ(Write(h, 1, "late"), -1);
  EXPECT_EQ(fake.disconnects.size(), 1u);
  EXPECT_TRUE(fake.datagrams.empty());
}

TEST_F(VtTrcFake, FailedSendIsReported) {
  ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
  fake.failSend = true;
  EXPECT_EQ(Write(h, 1, "lost"), -1);
}

// After the first send that found the listener full, no send waits again;
// the records lost meanwhile are counted in one record sent before the
// next one that goes through.
TEST_F(VtTrcFake, StalledListenerCostsOneWaitAndTheLossIsCounted) {
  ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
  ASSERT_EQ(Write(h, 1, "before"), 0);
  fake.full = true;
  // The first of these waits, finds the queue full and enters the channel in the backlog. Each of
  // the other 299 tries the pending count without waiting; when that finds no room, its own record
  // is not tried but added to the loss, which reaches 300.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(Write(h, 1, "lost"), -1);
  EXPECT_EQ(Write(h, 5, "above the threshold: neither sent nor lost"), 0);
  EXPECT_EQ(fake.waitingSends, 2);  // "before" and the first "lost"
  fake.full = false;
  ASSERT_EQ(Write(h, 1, "after", 'g', ".\\vtroster", 77), 0);
  // The channel keeps its backlog entry after it recovers, so these sends do not wait either; the
  // entry goes when the channel is closed.
  ASSERT_EQ(Write(h, 1, "later"), 0);
  EXPECT_EQ(fake.waitingSends, 2);
  // In order: "before", the count, "after" and "later". The count goes ahead of the record that
  // found room again, so the gap shows at its place in the log.
  ASSERT_EQ(fake.datagrams.size(), 4u);
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(AfterStamp(fake.datagrams[1]).substr(0, 4), "<12>");
  EXPECT_NE(fake.datagrams[1].find("DoRadove[" + pid + "]: g 1 .\\vttrcsvc("),
            std::string::npos)
      << fake.datagrams[1];
  EXPECT_NE(fake.datagrams[1].find(": WARNING: 300 trace records were dropped"),
            std::string::npos)
      << fake.datagrams[1];
  EXPECT_EQ(AfterStamp(fake.datagrams[2]),
            "<13>DoRadove[" + pid + "]: g 1 .\\vtroster(77): after");
  EXPECT_NE(fake.datagrams[3].find(": later"), std::string::npos);
  EXPECT_EQ(VtTrcClose(h, 0), 0);
  EXPECT_EQ(fake.datagrams.size(), 4u);  // nothing left to count
}

// A listener that reads by fits: the loss is told at most once a second,
// with the total lost so far, and once more when the channel closes.
TEST_F(VtTrcFake, LossIsCountedAtMostOnceASecondWithTheTotal) {
  ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
  auto counts = [&]() {
    std::vector<std::string> found;
    for (const std::string& d : fake.datagrams) {
      size_t at = d.find(": WARNING: ");
      // Skips the 11 characters of ": WARNING: " so that each entry starts with its number.
      if (at != std::string::npos) found.push_back(d.substr(at + 11));
    }
    return found;
  };
  // Round 1 loses a record, and its "kept" write sends the count 1. The later rounds add 49
  // losses, but their counts are held back because less than a second has passed; the check after
  // the loop relies on the rounds taking less time than that.
  for (int i = 0; i < 50; ++i) {
    fake.full = true;
    EXPECT_EQ(Write(h, 1, "lost"), -1);
    fake.full = false;
    EXPECT_EQ(Write(h, 1, "kept"), 0);
  }
  const std::string tail =
      " trace records were dropped in all: the trace service's listener did "
      "not read them in time.";
  ASSERT_EQ(counts(), std::vector<std::string>{"1" + tail});
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_EQ(Write(h, 1, "a second later"), 0);
  // The count shows the total since the channel opened, so it reads 50 and not the 49 lost since
  // the last count.
  ASSERT_EQ(counts(), (std::vector<std::string>{"1" + tail, "50" + tail}));
  EXPECT_NE(fake.datagrams.back().find(": a second later"), std::string::npos);
  fake.full = true;
  EXPECT_EQ(Write(h, 1, "lost"), -1);
  EXPECT_EQ(Write(h, 1, "lost"), -1);
  fake.full = false;
  // Closing ignores the one-second interval, so the two fresh losses are told at once, again as a
  // total: 50 + 2 = 52.
  EXPECT_EQ(VtTrcClose(h, 0), 0);
  EXPECT_EQ(counts(),
            (std::vector<std::string>{"1" + tail, "50" + tail, "52" + tail}));
}

// While the listener stays full the count waits too; closing the channel
// makes one last attempt at it.
TEST_F(VtTrcFake, CloseSendsTheCountOfRecordsStillUnreported) {
  ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
  fake.full = true;
  // The code differs from the default so that the check below can tell that the closing count
  // takes the code of the last record; VtTrcClose has no code argument of its own.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Write(h, 1, "lost", 'x'), -1);
  fake.full = false;
  EXPECT_EQ(VtTrcClose(h, 0), 0);
  ASSERT_EQ(fake.datagrams.size(), 1u);
  EXPECT_NE(fake.datagrams[0].find("]: x 1 .\\vttrcsvc("), std::string::npos);
  EXPECT_NE(fake.datagrams[0].find(": WARNING: 5 trace records were dropped"),
            std::string::npos)
      << fake.datagrams[0];
  // A new channel starts out waiting again.
  ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
  // The library's flag for stalled channels is still set here. The write may wait because closing
  // removed the channel's entry, so the lookup finds nothing.
  int before = fake.waitingSends;
  EXPECT_EQ(Write(h, 1, "fresh"), 0);
  EXPECT_EQ(fake.waitingSends, before + 1);
  VtTrcClose(h, 0);
}

// A listener that went away is not a full one: each send fails on its own
// without stalling the channel or being counted.
TEST_F(VtTrcFake, FailedSendIsNotCountedAsDropped) {
  ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
  fake.failSend = true;
  EXPECT_EQ(Write(h, 1, "gone"), -1);
  fake.failSend = false;
  EXPECT_EQ(Write(h, 1, "back"), 0);
  // Both writes were allowed to wait: a plain failure makes no backlog entry, so the second still
  // takes the normal path. An entry would also have added a count to the datagrams.
  EXPECT_EQ(fake.waitingSends, 2);
  ASSERT_EQ(fake.datagrams.size(), 1u);
  VtTrcClose(h, 0);
  EXPECT_EQ(fake.datagrams.size(), 1u);
}

TEST_F(VtTrcFake, LongServiceNameIsCutToFitTheHandle) {
  std::string name(200, 'n');
  ASSERT_NE(VtTrcOpen(h, 0, name.c_str()), -1);
  ASSERT_EQ(Write(h, 1, "m"), 0);
  ASSERT_EQ(fake.datagrams.size(), 1u);
  // The blank before and the bracket after fix the run at exactly 83 characters, the size of the
  // name field less one byte for its null.
  EXPECT_NE(fake.datagrams[0].find(" " + std::string(83, 'n') + "["),
            std::string::npos);
  EXPECT_EQ(fake.datagrams[0].find(std::string(84, 'n')), std::string::npos);
}

// With the real transport an all-zero handle must not reach descriptor 0.
TEST(VtTrcReal, AllZeroHandleNeverWritesToDescriptorZero) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
  int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  // Puts one end of a socket pair in place of standard input, so a write to channel 0 of the
  // zeroed handle would arrive at the other end.
  ASSERT_EQ(::dup2(sv[0], 0), 0);
  unsigned char h[VTTRC_HANDLE_SIZE] = {};
  int rc = Write(h, 1, "into stdin?");
  ::dup2(saved, 0);
  ::close(saved);
  char buf[64];
  // MSG_DONTWAIT makes an empty queue return -1 at once; a blocking call would hang in the very
  // case the test expects.
  ssize_t got = ::recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
  ::close(sv[0]);
  ::close(sv[1]);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(got, -1);
}

TEST(VtTrcReal, ListenerReceivesTheExactDatagram) {
  DatagramListener listener;
  ASSERT_TRUE(listener.ok());
  ScopedVar sock("VTSUITE_TRACE_SOCKET", listener.path().c_str());
  // Level 2 is above the default threshold of 1 and would be accepted without being sent.
  ScopedVar level("VTSUITE_TRACE_LEVEL", "3");
  unsigned char h[VTTRC_HANDLE_SIZE] = {};
  ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
  ASSERT_EQ(
      Write(h, 2, "GetNodeInfo() start.\r\n", 'g', ".\\vtrosterutil", 294), 0);
  std::string d;
  ASSERT_TRUE(listener.Receive(&d, 2000));
  EXPECT_EQ(AfterStamp(d),
            "<14>DoRadove[" + std::to_string(::getpid()) +
                "]: g 2 .\\vtrosterutil(294): GetNodeInfo() start.");
  EXPECT_EQ(VtTrcClose(h, 0), 0);
}

TEST(VtTrcReal, OpenFailsWithoutListener) {
  std::string path;
  {
    DatagramListener gone;
    // The path is copied out because the listener ends with this block; what is left is a path
    // nobody listens on.
    path = gone.path();
  }
  ScopedVar sock("VTSUITE_TRACE_SOCKET", path.c_str());
  unsigned char h[VTTRC_HANDLE_SIZE] = {};
  EXPECT_EQ(VtTrcOpen(h, 0, "DoRadove"), -1);
  EXPECT_TRUE(AllZero(h));
}

TEST(VtTrcReal, ListenerThatWentAwayMakesWritesFail) {
  DatagramListener listener;
  ASSERT_TRUE(listener.ok());
  ScopedVar sock("VTSUITE_TRACE_SOCKET", listener.path().c_str());
  unsigned char h[VTTRC_HANDLE_SIZE] = {};
  ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
  listener.Shut();
  EXPECT_EQ(Write(h, 1, "nobody hears"), -1);
  // Closing still succeeds with the listener gone: the handle is valid, and the result does not
  // depend on reaching anyone.
  EXPECT_EQ(VtTrcClose(h, 0), 0);
}

// A listener that stops reading fills up; the writer then drops records
// instead of waiting for room.
TEST(VtTrcReal, FullListenerDropsRecords) {
  DatagramListener listener;
  ASSERT_TRUE(listener.ok());
  ScopedVar sock("VTSUITE_TRACE_SOCKET", listener.path().c_str());
  unsigned char h[VTTRC_HANDLE_SIZE] = {};
  ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
  std::string msg(1000, 'x');
  int rc = 0;
  // Stops at the first record that finds no room, so at most one send waits out the timeout. The
  // upper bound ends the loop if the queue does not fill.
  for (int i = 0; i < 100000 && rc == 0; ++i) rc = Write(h, 1, msg.c_str());
  EXPECT_EQ(rc, -1);
  std::string d;
  EXPECT_TRUE(listener.Receive(&d, 0));  // what was queued is intact
  VtTrcClose(h, 0);
}

// The severity a syslog reader sees: the text's ERROR or WARNING first,
// then the level.
TEST(VtTrcReal, ListenerSeesSeverityOfErrorsAndWarnings) {
  DatagramListener listener;
  ASSERT_TRUE(listener.ok());
  ScopedVar sock("VTSUITE_TRACE_SOCKET", listener.path().c_str());
  ScopedVar level("VTSUITE_TRACE_LEVEL", "3");
  unsigned char h[VTTRC_HANDLE_SIZE] = {};
  ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
  // Each priority is 8 plus the severity: 11 error, 12 warning, 13 notice, 14 info, 15 debug. The
  // fifth case shows the text winning over the level: level 3 alone would give 15, but ERROR makes
  // it 11.
  struct {
    unsigned level;
    const char* text;
    const char* pri;
  } cases[] = {{1, "ERROR: GetAllNodeOidList.", "<11>"},
               {1, "WARNING: contents length = 2, not perpect.", "<12>"},
               {1, "****[START]:vtroster called.****", "<13>"},
               {2, "VTQS::GetMo_Moid call", "<14>"},
               {3, "ERROR: a detail record that failed", "<11>"},
               {3, "  _GetNodeInfo() MOID[m1]", "<15>"}};
  for (const auto& c : cases) {
    ASSERT_EQ(Write(h, c.level, c.text), 0);
    std::string d;
    ASSERT_TRUE(listener.Receive(&d, 2000)) << c.text;
    EXPECT_EQ(d.substr(0, 4), c.pri) << c.text;
  }
  VtTrcClose(h, 0);
}

// A real listener that stops reading: the first send that finds its queue
// full waits out the send timeout, none after it waits; once it reads
// again it learns how many records it missed.
TEST(VtTrcReal, StuckListenerIsToldHowManyRecordsItMissed) {
  DatagramListener listener;
  ASSERT_TRUE(listener.ok());
  ScopedVar sock("VTSUITE_TRACE_SOCKET", listener.path().c_str());
  ScopedVar level("VTSUITE_TRACE_LEVEL", nullptr);
  unsigned char h[VTTRC_HANDLE_SIZE] = {};
  ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
  int sent = 0;
  // The comparison binds tighter than the addition, so this adds 1 for each record that went out.
  // How many fit depends on the system's socket queue.
  for (int i = 0; i < 300; ++i) sent += Write(h, 1, "node failed") == 0;
  ASSERT_GT(sent, 0);
  // Together with the check above, this makes sure the queue took some records and then filled;
  // otherwise there would be no loss to report.
  ASSERT_LT(sent, 300);
  std::string d;
  // Emptying the queue makes room for the two datagrams the next write produces, the count and
  // then the record. If 11 of the 300 had fitted, the count would say 289.
  for (int i = 0; i < sent; ++i) ASSERT_TRUE(listener.Receive(&d, 2000));
  ASSERT_EQ(Write(h, 1, "reading again"), 0);
  ASSERT_TRUE(listener.Receive(&d, 2000));
  EXPECT_NE(d.find(": WARNING: " + std::to_string(300 - sent) +
                   " trace records were dropped"),
            std::string::npos)
      << d;
  ASSERT_TRUE(listener.Receive(&d, 2000));
  EXPECT_NE(d.find(": reading again"), std::string::npos) << d;
  EXPECT_EQ(VtTrcClose(h, 0), 0);
  // The loss was already told and nothing was lost since, so closing adds no second count.
  EXPECT_FALSE(listener.Receive(&d, 0));
}

// The process id in a datagram is the sender's, also in a forked child of
// a process that already traced.
TEST(VtTrcReal, ForkedChildSendsItsOwnPid) {
  DatagramListener listener;
  ASSERT_TRUE(listener.ok());
  ScopedVar sock("VTSUITE_TRACE_SOCKET", listener.path().c_str());
  unsigned char h[VTTRC_HANDLE_SIZE] = {};
  ASSERT_NE(VtTrcOpen(h, 0, "DoRadove"), -1);
  // Makes the library keep the parent's id before the fork; without this write the child would ask
  // for its own id anyway and the test would prove nothing.
  ASSERT_EQ(Write(h, 1, "parent"), 0);
  pid_t pid = ::fork();
  // The child writes through the channel it inherited and leaves with _exit, so it runs neither
  // the destructors of this test nor the rest of the test program.
  if (pid == 0) ::_exit(Write(h, 1, "child") == 0 ? 0 : 1);
  int status = -1;
  // Waiting for the child first means both records are queued before they are read. The parent's
  // was sent before the fork, so it comes out first.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string parent, child;
  ASSERT_TRUE(listener.Receive(&parent, 2000));
  ASSERT_TRUE(listener.Receive(&child, 2000));
  EXPECT_NE(parent.find("DoRadove[" + std::to_string(::getpid()) + "]"),
            std::string::npos);
  EXPECT_NE(child.find("DoRadove[" + std::to_string(pid) + "]"),
            std::string::npos)
      << child;
  VtTrcClose(h, 0);
}

}  // namespace
}  // namespace vttrc
