#include "platform/runcontext.h"
#include "platform/runend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vtplat::BeginCommit;
using vtplat::ClaimCancel;
using vtplat::ClaimEnd;
using vtplat::EndClaim;
using vtplat::EndCommit;
using vtplat::RunEndState;

const char* StateName(RunEndState s) {
  switch (s) {
    case RunEndState::kRunning: return "running";
    case RunEndState::kCommitting: return "committing";
    case RunEndState::kCommitted: return "committed";
    case RunEndState::kEnding: return "ending";
    case RunEndState::kCanceling: return "canceling";
  }
  return "?";
}

const char* ClaimName(EndClaim c) {
  switch (c) {
    case EndClaim::kRunning: return "kRunning";
    case EndClaim::kCommitted: return "kCommitted";
    case EndClaim::kTaken: return "kTaken";
  }
  return "?";
}

// Every call may end or freeze the process it runs in, so each case runs
// in a child of its own; what the child writes to out is the case's
// outcome.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child Spawn(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    vtplat::ScopedRun<vtplat::RunContext> freshEnd(
        nullptr, vtplat::RunContext::RunState::kOwn);
    // Nothing may return into the test program's copy.
    std::string said;
    try {
      said = body();
    } catch (...) {
      _exit(98);
    }
    ssize_t n = ::write(fds[1], said.data(), said.size());
    _exit(n == static_cast<ssize_t>(said.size()) ? 0 : 99);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return {};
  }
  return {pid, fds[0]};
}

// What the child said and how it ended: its text; "raised N" when signal N
// ended it; "waits" when it is still running at the deadline (then it is
// killed).
std::string Outcome(const Child& c,
                    std::chrono::steady_clock::time_point deadline) {
  std::string said;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{c.out, POLLIN, 0};
    int r = ::poll(&p, 1,
                   left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ::kill(c.pid, SIGKILL);
      ::waitpid(c.pid, nullptr, 0);
      ::close(c.out);
      return said + "waits";
    }
    char buf[128];
    ssize_t n = ::read(c.out, buf, sizeof(buf));
    if (n > 0) {
      said.append(buf, static_cast<size_t>(n));
      continue;
    }
    break;  // end of file: the child has ended
  }
  ::close(c.out);
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  if (WIFSIGNALED(status))
    return said + "raised " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return said + "failed";
  return said;
}

// The states, each reached the way a run reaches it.
struct Setup {
  const char* name;
  std::function<void()> reach;
};

const Setup kRunning{"running", [] {}};
const Setup kCommitting{"committing", [] { BeginCommit(); }};
const Setup kCommitted{"committed", [] {
                         BeginCommit();
                         EndCommit(true);
                       }};
const Setup kEnding{"ending", [] { ClaimEnd(); }};
const Setup kEndingAfterCommit{"ending after a commit", [] {
                                 BeginCommit();
                                 EndCommit(true);
                                 ClaimEnd();
                               }};
const Setup kCanceling{"canceling", [] { ClaimCancel(SIGTERM); }};
// A cancel that arrived during the commit.
const Setup kCommittingCancelled{"committing, cancel deferred", [] {
                                   BeginCommit();
                                   ClaimCancel(SIGUSR1);
                                 }};

struct Call {
  const char* name;
  std::function<std::string()> make;
};

std::string After(const std::string& result) {
  return result + " -> " + StateName(vtplat::CurrentRunEnd());
}

const Call kClaimCancel{"ClaimCancel", [] {
                          return After(ClaimCancel(SIGUSR2) ? "true" : "false");
                        }};
const Call kBeginCommit{"BeginCommit", [] {
                          BeginCommit();
                          return After("returns");
                        }};
const Call kEndCommitted{"EndCommit(true)", [] {
                           EndCommit(true);
                           return After("returns");
                         }};
const Call kNotCommitted{"EndCommit(false)", [] {
                           EndCommit(false);
                           return After("returns");
                         }};
const Call kClaimEnd{"ClaimEnd", [] { return After(ClaimName(ClaimEnd())); }};
// A cancel deferred by a commit that then succeeded is dropped for good: a
// later commit that fails raises nothing.
const Call kCommitThenFailedCommit{"EndCommit(true), commit, EndCommit(false)",
                                   [] {
                                     EndCommit(true);
                                     BeginCommit();
                                     EndCommit(false);
                                     return After("returns");
                                   }};

struct Case {
  const Setup* state;
  const Call* call;
  const char* expected;
};

TEST(RunEnd, EachCallInEachStateGivesItsResult) {
  const std::string raisedUsr1 = "raised " + std::to_string(SIGUSR1);
  const Case cases[] = {
      {&kRunning, &kClaimCancel, "true -> canceling"},
      {&kRunning, &kBeginCommit, "returns -> committing"},
      {&kRunning, &kClaimEnd, "kRunning -> ending"},

      {&kCommitting, &kClaimCancel, "false -> committing"},
      {&kCommitting, &kEndCommitted, "returns -> committed"},
      {&kCommitting, &kNotCommitted, "returns -> running"},
      // Only the commit's outcome decides: the claimant waits for it.
      {&kCommitting, &kClaimEnd, "waits"},
      {&kCommittingCancelled, &kEndCommitted, "returns -> committed"},
      {&kCommittingCancelled, &kNotCommitted, raisedUsr1.c_str()},
      {&kCommittingCancelled, &kCommitThenFailedCommit, "returns -> running"},

      {&kCommitted, &kClaimCancel, "false -> committed"},
      {&kCommitted, &kBeginCommit, "returns -> committing"},
      {&kCommitted, &kClaimEnd, "kCommitted -> ending"},

      {&kEnding, &kClaimCancel, "false -> ending"},
      // The claimant prints a line of a run whose report stays as it was.
      {&kEnding, &kBeginCommit, "waits"},
      {&kEnding, &kClaimEnd, "kTaken -> ending"},
      {&kEndingAfterCommit, &kClaimCancel, "false -> ending"},
      {&kEndingAfterCommit, &kClaimEnd, "kTaken -> ending"},

      {&kCanceling, &kClaimCancel, "false -> canceling"},
      {&kCanceling, &kBeginCommit, "waits"},
      {&kCanceling, &kClaimEnd, "kTaken -> canceling"},
  };
  // All children at once: the ones that wait are given one common moment
  // to return (they must not), the others as long as they need.
  std::vector<Child> children;
  for (const Case& c : cases) {
    children.push_back(Spawn([&c] {
      c.state->reach();
      return c.call->make();
    }));
    ASSERT_GT(children.back().pid, 0);
  }
  auto now = std::chrono::steady_clock::now();
  for (size_t i = 0; i < children.size(); ++i) {
    bool waits = std::strcmp(cases[i].expected, "waits") == 0;
    auto deadline = now + (waits ? std::chrono::milliseconds(500)
                                 : std::chrono::seconds(60));
    EXPECT_EQ(cases[i].expected, Outcome(children[i], deadline))
        << cases[i].call->name << " while " << cases[i].state->name;
  }
}

// ---- races ---------------------------------------------------------------
//
// Each round is a child that plays the run's enders against each other at
// random moments, as roster/vtroster.cpp does: the main thread commits the
// report and prints its line; an out of memory on another thread ends the
// run with the system error; the cancel handler cancels. The console is a
// pipe, read whole by the test: one line in every round, and a report
// replaced only in a run that says it completed.

int g_console = -1;

void Say(const char* line) {
  ssize_t n = ::write(g_console, line, std::strlen(line));
  (void)n;
}

void CancelHandler(int sig) {
  if (!ClaimCancel(sig)) return;
  Say("Canceled\n");
  _exit(5);
}

// The out-of-memory terminate handler's protocol.
[[noreturn]] void EndOnOutOfMemory() {
  EndClaim claim = ClaimEnd();
  if (claim == EndClaim::kTaken) vtplat::AwaitProcessEnd();
  if (claim == EndClaim::kCommitted) {
    Say("Completed\n");
    _exit(0);
  }
  Say("System error\n");
  _exit(4);
}

// The main thread's end: the line of rc, or Completed once committed.
[[noreturn]] void EndAsMain(int rc) {
  EndClaim claim = ClaimEnd();
  if (claim == EndClaim::kTaken) vtplat::AwaitProcessEnd();
  if (claim == EndClaim::kCommitted) rc = 0;
  Say(rc == 0 ? "Completed\n" : "Framework error\n");
  _exit(rc);
}

void SpinFor(unsigned microseconds) {
  auto until = std::chrono::steady_clock::now() +
               std::chrono::microseconds(microseconds);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// The main thread's commit: the rename, said on the console as "R" so the
// test sees that it happened; a commit that fails renames nothing.
void Commit(bool succeeds, unsigned holdMicroseconds) {
  BeginCommit();
  if (succeeds) Say("R\n");
  SpinFor(holdMicroseconds);
  EndCommit(succeeds);
}

enum Rival { kOutOfMemoryThread, kCancelOnMain, kCancelOnOtherThread };

struct Race {
  const char* name;
  bool commitSucceeds;  // false: the commit fails, main then ends with rc 2
  bool commits;         // false: main ends without committing (rc 2)
  std::vector<Rival> rivals;
};

// The child's side of a round: never returns.
[[noreturn]] void PlayRound(const Race& race,
                            const std::vector<unsigned>& delays, int fds[2]) {
  ::close(fds[0]);
  g_console = fds[1];
  vtplat::ScopedRun<vtplat::RunContext> freshEnd(
      nullptr, vtplat::RunContext::RunState::kOwn);
  struct sigaction sa {};
  sa.sa_handler = CancelHandler;
  ::sigaction(SIGTERM, &sa, nullptr);
  pthread_t mainThread = ::pthread_self();
  // Every rival is running before anyone starts its delay.
  std::atomic<size_t> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < race.rivals.size(); ++i) {
    Rival r = race.rivals[i];
    unsigned d = delays[i];
    threads.emplace_back([r, d, mainThread, &ready, &go] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      SpinFor(d);
      switch (r) {
        case kOutOfMemoryThread: EndOnOutOfMemory();
        case kCancelOnMain: ::pthread_kill(mainThread, SIGTERM); break;
        case kCancelOnOtherThread: ::raise(SIGTERM); break;
      }
      for (;;) ::pause();
    });
  }
  while (ready.load() < race.rivals.size()) std::this_thread::yield();
  go.store(true);
  SpinFor(delays[race.rivals.size()]);
  if (race.commits) Commit(race.commitSucceeds, delays.back());
  EndAsMain(race.commits && race.commitSucceeds ? 0 : 2);
}

// One round; returns the console's text and the exit code.
std::string Round(const Race& race, std::mt19937& rng) {
  std::uniform_int_distribution<unsigned> delay(0, 200);
  std::vector<unsigned> delays;
  for (size_t i = 0; i < race.rivals.size() + 2; ++i)
    delays.push_back(delay(rng));
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    try {
      PlayRound(race, delays, fds);
    } catch (...) {
    }
    _exit(98);  // nothing may return into the test program's copy
  }
  ::close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof(buf))) > 0)
    out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return out + "(no exit)";
  return out + "exit " + std::to_string(WEXITSTATUS(status));
}

// The rounds that may come out of a race: one line, a Completed line only
// after the rename, no rename before any other line.
bool Consistent(const std::string& round) {
  static const char* const kAllowed[] = {
      "R\nCompleted\nexit 0",
      "Framework error\nexit 2",
      "System error\nexit 4",
      "Canceled\nexit 5",
  };
  for (const char* a : kAllowed) {
    if (round == a) return true;
  }
  return false;
}

void PrintTo(const Race& race, std::ostream* os) { *os << race.name; }

// Rounds of each race: enough for every order of the enders to turn up.
constexpr int kRounds = 200;

class RunEndRace : public ::testing::TestWithParam<Race> {};

TEST_P(RunEndRace, OneLineAndTheReportAsTheLineSays) {
  const Race& race = GetParam();
  std::mt19937 rng(12345);
  std::map<std::string, int> seen;
  for (int round = 0; round < kRounds; ++round) {
    std::string r = Round(race, rng);
    ASSERT_TRUE(Consistent(r)) << "round " << round << ":\n" << r;
    ++seen[r];
  }
  for (const auto& s : seen)
    std::printf("%4d x %s\n", s.second, s.first.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, RunEndRace,
    ::testing::Values(
        Race{"CommitAndOutOfMemory", true, true, {kOutOfMemoryThread}},
        Race{"CommitAndCancelOnMain", true, true, {kCancelOnMain}},
        Race{"CommitAndCancelElsewhere", true, true, {kCancelOnOtherThread}},
        Race{"FailedCommitAndCancel", false, true, {kCancelOnMain}},
        Race{"FailedCommitAndOutOfMemory", false, true, {kOutOfMemoryThread}},
        Race{"MainEndAndOutOfMemory", false, false, {kOutOfMemoryThread}},
        Race{"MainEndAndCancel", false, false, {kCancelOnOtherThread}},
        Race{"OutOfMemoryTwiceAndCancel",
             true,
             true,
             {kOutOfMemoryThread, kOutOfMemoryThread, kCancelOnOtherThread}}),
    [](const ::testing::TestParamInfo<Race>& info) {
      return std::string(info.param.name);
    });

}  // namespace
