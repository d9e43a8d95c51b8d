// CVtRosterQueryWindow on its own, against the scripted query service:
// every answer reaches the node it belongs to and no other, the window
// keeps all its queries in flight for the whole list and not only until it
// first fills, no wake-up between the two sides is lost while both fall
// asleep at once again and again, the workers yield to the main thread,
// and a window that never answers ends the test at once with a message
// instead of at CTest's timeout.
#include "rosterfw/vtrosterfwwindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

#include "fwlib/fakevtqs.h"

namespace {

using Raise = FakeVtqs::Raise;

// Ends the test binary with what it was waiting for when the scope is not
// left within the bound: a window that hangs fails in seconds, with a
// message, and not at CTest's timeout.
class Deadline {
 public:
  Deadline(int seconds, std::string what)
      : m_what(std::move(what)), m_thread([this, seconds] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (!m_done.wait_for(lock, std::chrono::seconds(seconds),
                               [this] { return m_left; })) {
            std::fprintf(stderr, "FAILED: %s: still waiting after %d s\n",
                         m_what.c_str(), seconds);
            std::fflush(stderr);
            std::_Exit(1);
          }
        }) {}
  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_left = true;
    }
    m_done.notify_all();
    m_thread.join();
  }

 private:
  std::string m_what;
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_left = false;
  std::thread m_thread;
};

// Each node answers with one object named as the node, so that an answer
// handed to the wrong node shows.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    properties_.length(3);
    for (CORBA::ULong i = 0; i < 3; ++i) properties_[i].lPropId = 1 + i;
  }
  void Nodes(FakeVtqs& fake, int count) {
    for (int i = 0; i < count; ++i) {
      std::string moid = "n" + std::to_string(i);
      fake.SetNodeAnswer(moid, FakeVtqs::Nodes({moid}));
      list_.AddTail(moid.c_str());
      moids_.push_back(moid);
    }
  }
  // Takes node i's answer; the name of the object it carries, "" for no
  // list, "(none)" when the window had no answer for it.
  static std::string TakeName(CVtRosterQueryWindow& window,
                              const std::string& moid) {
    CORBA::Long rc = -1;
    VtFwqs::VtObjectList* objects = nullptr;
    VtFwqs::VtErrorInfoList* errors = nullptr;
    if (!window.Take(moid.c_str(), &rc, objects, errors)) return "(none)";
    std::string name;
    if (objects != nullptr && objects->length() == 1)
      name = static_cast<const char*>((*objects)[0].strMoid);
    delete objects;
    delete errors;
    return name;
  }

  CStringList list_{10};
  std::vector<std::string> moids_;
  VtFwqs::VtPropertyList properties_;
};

TEST_F(WindowTest, EveryAnswerGoesToItsOwnNodeInListOrder) {
  FakeVtqs fake;
  Nodes(fake, 200);
  for (unsigned int width : {2u, 3u, 16u, 64u}) {
    SCOPED_TRACE("window " + std::to_string(width));
    Deadline deadline(60,
                      "window " + std::to_string(width) + " over 200 nodes");
    CVtRosterQueryWindow window(&fake, nullptr, list_, properties_, width);
    ASSERT_EQ(width, window.Workers());
    for (const std::string& moid : moids_)
      ASSERT_EQ(moid, TakeName(window, moid)) << "answer of another node";
    EXPECT_EQ("(none)", TakeName(window, "n0")) << "past the list's end";
  }
}

// An identifier that is not the next one of the list gets no answer, and
// the window hands out nothing more: the caller asks the service itself.
TEST_F(WindowTest, AnotherIdentifierThanTheNextGetsNoAnswer) {
  struct Case {
    const char* name;
    std::vector<std::string> asked;  // what the caller takes, in order
    std::vector<std::string> want;   // what each take gives
  };
  const Case cases[] = {
      {"a later node first", {"n3", "n0"}, {"(none)", "(none)"}},
      {"a node twice", {"n0", "n0", "n1"}, {"n0", "(none)", "(none)"}},
      {"an unknown node", {"n0", "x", "n1"}, {"n0", "(none)", "(none)"}},
      {"an earlier node", {"n0", "n1", "n0"}, {"n0", "n1", "(none)"}},
      {"a longer name", {"n0", "n1x"}, {"n0", "(none)"}},
      {"a shorter name", {"n"}, {"(none)"}},
      {"no name", {""}, {"(none)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVtqs fake;
    list_.RemoveAll();
    moids_.clear();
    Nodes(fake, 12);
    Deadline deadline(30, c.name);
    CVtRosterQueryWindow window(&fake, nullptr, list_, properties_, 4);
    std::vector<std::string> got;
    for (const std::string& moid : c.asked)
      got.push_back(TakeName(window, moid));
    EXPECT_EQ(c.want, got);
  }
}

// Holds every query until `want` of them are under way at once, in rounds,
// for the whole list. A window that keeps fewer in flight (one at a time
// once it first filled, say) makes a round wait out its bound, and the
// round is noted.
class RoundsVtqs : public FakeVtqs {
 public:
  RoundsVtqs(int want, int boundMs) : want_(want), boundMs_(boundMs) {}
  CORBA::Long GetMo_Moid(const char* scope, const char* moid,
                         const VtFwqs::VtPropertyList& props,
                         VtFwqs::VtObjectList*& objects,
                         VtFwqs::VtErrorInfoList*& errors,
                         CORBA::Environment* env) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      int round = round_;
      if (++inside_ == want_ || stalled_) {
        inside_ = 0;
        ++round_;
        changed_.notify_all();
      } else if (!changed_.wait_for(lock, std::chrono::milliseconds(boundMs_),
                                    [&] { return round_ != round; })) {
        // Later rounds pass at once: one stalled round tells enough.
        stalled_ = true;
        stalledAt_ = "only " + std::to_string(inside_) + " of " +
                     std::to_string(want_) + " queries in flight in round " +
                     std::to_string(round + 1) + " (at " + moid + ")";
        inside_ = 0;
        ++round_;
        changed_.notify_all();
      }
    }
    return FakeVtqs::GetMo_Moid(scope, moid, props, objects, errors, env);
  }
  std::string stalledAt() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stalledAt_;
  }

 private:
  const int want_;
  const int boundMs_;
  int inside_ = 0;
  int round_ = 0;
  bool stalled_ = false;
  std::string stalledAt_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

TEST_F(WindowTest, KeepsTheWholeWindowInFlightToTheEndOfTheList) {
  for (int width : {4, 16}) {
    SCOPED_TRACE("window " + std::to_string(width));
    list_.RemoveAll();
    moids_.clear();
    RoundsVtqs rounds(width, 5000);
    Nodes(rounds, width * 12);
    Deadline deadline(60, "the rounds of window " + std::to_string(width));
    CVtRosterQueryWindow window(&rounds, nullptr, list_, properties_,
                                static_cast<unsigned int>(width));
    for (const std::string& moid : moids_) {
      ASSERT_EQ(moid, TakeName(window, moid));
      ASSERT_EQ("", rounds.stalledAt()) << "the window stopped advancing";
    }
  }
}

// A call that throws reaches the main thread in its node's turn; the
// window goes on with the nodes after it.
TEST_F(WindowTest, ExceptionsArriveInTheirNodesTurn) {
  FakeVtqs fake;
  Nodes(fake, 20);
  fake.SetNodeAnswer("n5", FakeVtqs::Raising(Raise::kTimeout, 7));
  fake.SetNodeAnswer("n6", FakeVtqs::Raising(Raise::kBadParam));
  Deadline deadline(30, "exceptions in their turn");
  CVtRosterQueryWindow window(&fake, nullptr, list_, properties_, 8);
  for (const std::string& moid : moids_) {
    SCOPED_TRACE(moid);
    if (moid == "n5") {
      EXPECT_THROW(TakeName(window, moid), CORBA::TIMEOUT);
    } else if (moid == "n6") {
      EXPECT_THROW(TakeName(window, moid), CORBA::BAD_PARAM);
    } else {
      EXPECT_EQ(moid, TakeName(window, moid));
    }
  }
}

// A worker whose call failed with a lost connection or a timeout asks
// whether the service answers, and after a failure that a pausing service
// explains makes the second attempt itself; the caller takes the verdict
// and the second answer in the node's turn. Other failures get neither.
TEST_F(WindowTest, WorkersAskTheServiceAndMakeTheSecondAttempt) {
  struct Case {
    Raise raise;
    bool alive;    // what the service says to the liveness call
    int verdict;   // Liveness() after the first attempt
    bool retried;  // a second attempt was made
  };
  for (const Case& c : {Case{Raise::kTimeout, true, 1, true},
                        Case{Raise::kTransient, true, 1, true},
                        Case{Raise::kCommFailure, true, 1, true},
                        Case{Raise::kCommFailure, false, 0, false},
                        Case{Raise::kObjectNotExist, true, 1, false},
                        Case{Raise::kBadParam, true, -1, false}}) {
    SCOPED_TRACE(static_cast<int>(c.raise));
    FakeVtqs fake;
    list_.RemoveAll();
    moids_.clear();
    Nodes(fake, 12);
    fake.SetNodeAnswer("n3", FakeVtqs::Raising(c.raise));
    fake.SetAlive(c.alive);
    Deadline deadline(30, "second attempts on the workers");
    CVtRosterQueryWindow window(&fake, nullptr, list_, properties_, 4);
    for (const std::string& moid : moids_) {
      SCOPED_TRACE(moid);
      if (moid != "n3") {
        EXPECT_EQ(moid, TakeName(window, moid));
        EXPECT_EQ(-1, window.Liveness());
        continue;
      }
      EXPECT_THROW(TakeName(window, moid), CORBA::SystemException);
      EXPECT_EQ(c.verdict, window.Liveness());
      CORBA::Long rc = 0;
      VtFwqs::VtObjectList* objects = nullptr;
      VtFwqs::VtErrorInfoList* errors = nullptr;
      if (c.retried) {
        EXPECT_THROW(window.TakeSecond("n3", &rc, objects, errors),
                     CORBA::SystemException);
        EXPECT_EQ(1, window.Liveness());
      } else {
        EXPECT_FALSE(window.TakeSecond("n3", &rc, objects, errors));
      }
      EXPECT_FALSE(window.TakeSecond("n3", &rc, objects, errors))
          << "a second attempt handed out twice";
    }
    int asked = 0;
    for (const FakeVtqs::Call& call : fake.Calls())
      asked += call.op == "GetMo_Moid" && call.moid == "n3";
    EXPECT_EQ(c.retried ? 2 : 1, asked);
    EXPECT_EQ(CVtRosterQueryWindow::Fallback::kNone, window.FallenBack());
  }
}

// Out of memory on a worker: the window gives the node back to the caller
// (who asks the service itself, with the memory the workers held freed)
// and answers nothing more.
TEST_F(WindowTest, OutOfMemoryOnAWorkerHandsTheRestToTheCaller) {
  for (Raise kind : {Raise::kOutOfMemory, Raise::kNoMemory}) {
    SCOPED_TRACE(static_cast<int>(kind));
    FakeVtqs fake;
    list_.RemoveAll();
    moids_.clear();
    Nodes(fake, 20);
    fake.SetNodeAnswer("n4", FakeVtqs::Raising(kind));
    Deadline deadline(30, "out of memory on a worker");
    CVtRosterQueryWindow window(&fake, nullptr, list_, properties_, 8);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(moids_[i], TakeName(window, moids_[i]));
    EXPECT_EQ("(none)", TakeName(window, "n4"));
    EXPECT_EQ(CVtRosterQueryWindow::Fallback::kOutOfMemory,
              window.FallenBack());
    EXPECT_EQ("(none)", TakeName(window, "n5"));
    EXPECT_EQ(0u, window.Workers()) << "workers still running";
  }
}

// Leaving with every slot full and every worker waiting, or with calls
// still in flight, ends every thread and frees every answer (the
// sanitizer build checks the latter).
TEST_F(WindowTest, LeavingEarlyEndsEveryWorker) {
  for (size_t taken : {0, 1, 7, 50}) {
    SCOPED_TRACE(taken);
    FakeVtqs fake;
    list_.RemoveAll();
    moids_.clear();
    Nodes(fake, 100);
    {
      Deadline deadline(30, "leaving after " + std::to_string(taken));
      CVtRosterQueryWindow window(&fake, nullptr, list_, properties_, 8);
      for (size_t i = 0; i < taken; ++i)
        ASSERT_EQ(moids_[i], TakeName(window, moids_[i]));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Never more asked than the ring holds beyond the answers taken (eight
    // per worker).
    EXPECT_LE(fake.Calls().size(), taken + 8 * 8);
  }
}

// Answers after 20 to 120 us (spent on the core, so that the end is
// known in advance) and says when each will come: the test's main thread
// can then arrive for an answer just as it is handed over, the moment
// when a wake-up can be lost. Records the scheduling policy of every
// thread that calls.
class JitteredVtqs : public FakeVtqs {
 public:
  explicit JitteredVtqs(size_t nodes) : due_(nodes) {}
  CORBA::Long GetMo_Moid(const char* scope, const char* moid,
                         const VtFwqs::VtPropertyList& props,
                         VtFwqs::VtObjectList*& objects,
                         VtFwqs::VtErrorInfoList*& errors,
                         CORBA::Environment* env) override {
    thread_local std::minstd_rand random(std::random_device{}());
    auto until = Clock::now() +
                 std::chrono::microseconds(
                     std::uniform_int_distribution<int>(20, 120)(random));
    due_[std::strtoul(moid + 1, nullptr, 10)].store(
        until.time_since_epoch().count(), std::memory_order_release);
    int policy = sched_getscheduler(0);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      policies_.push_back(policy);
    }
    while (Clock::now() < until) {
    }
    return FakeVtqs::GetMo_Moid(scope, moid, props, objects, errors, env);
  }
  // When node i's answer is due, once its call began.
  bool Due(size_t i, std::chrono::steady_clock::time_point* when) {
    auto ticks = due_[i].load(std::memory_order_acquire);
    if (ticks == 0) return false;
    *when = Clock::time_point(Clock::duration(ticks));
    return true;
  }
  void Forget() {
    for (auto& due : due_) due.store(0);
  }
  std::vector<int> policies() {
    std::lock_guard<std::mutex> lock(mutex_);
    return policies_;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::vector<std::atomic<Clock::rep>> due_;
  std::mutex mutex_;
  std::vector<int> policies_;
};

// A lost wake-up costs the run only the sleep's bound, so it shows only
// in the window's count; the test fails on any. The main thread lags at
// random around the moment each answer is due: a few microseconds before
// (it then falls asleep while the worker hands over), at it, or after.
// Now and then it lags long enough to fill the ring and put every worker
// to sleep.
TEST_F(WindowTest, NoWakeUpIsLostWhileBothSidesKeepFallingAsleep) {
  const int kNodes = 20000;
  JitteredVtqs service(kNodes);
  Nodes(service, kNodes);
  std::minstd_rand random(12345);
  std::uniform_int_distribution<int> offsetNs(-500, 2500);
  std::uniform_int_distribution<int> percent(0, 99);
  for (unsigned int width : {1u, 2u, 4u}) {
    SCOPED_TRACE("window " + std::to_string(width));
    Deadline deadline(60,
                      "jittered answers at window " + std::to_string(width));
    service.Forget();
    CVtRosterQueryWindow window(&service, nullptr, list_, properties_, width);
    ASSERT_EQ(width, window.Workers());
    for (size_t i = 0; i < moids_.size(); ++i) {
      std::chrono::steady_clock::time_point due;
      if (percent(random) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else if (service.Due(i, &due)) {
        due += std::chrono::nanoseconds(offsetNs(random));
        while (std::chrono::steady_clock::now() < due) {
        }
      }
      ASSERT_EQ(moids_[i], TakeName(window, moids_[i]));
    }
    EXPECT_EQ(0u, window.LostWakeups())
        << "wake-ups lost in " << kNodes << " nodes";
  }
}

// Every eighth node answers 2 ms late, the others at once: the answers
// come back out of order, and the one the main thread sleeps for (a few
// nodes ahead of the next) comes before the next one.
class SlowEighthVtqs : public FakeVtqs {
 public:
  CORBA::Long GetMo_Moid(const char* scope, const char* moid,
                         const VtFwqs::VtPropertyList& props,
                         VtFwqs::VtObjectList*& objects,
                         VtFwqs::VtErrorInfoList*& errors,
                         CORBA::Environment* env) override {
    if (std::strtoul(moid + 1, nullptr, 10) % 8 == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return FakeVtqs::GetMo_Moid(scope, moid, props, objects, errors, env);
  }
};

TEST_F(WindowTest, AnswersOutOfOrderReachTheirNodesInListOrder) {
  SlowEighthVtqs service;
  Nodes(service, 400);
  for (unsigned int width : {4u, 16u, 64u}) {
    SCOPED_TRACE("window " + std::to_string(width));
    Deadline deadline(60, "answers out of order at window " +
                              std::to_string(width));
    CVtRosterQueryWindow window(&service, nullptr, list_, properties_, width);
    for (const std::string& moid : moids_)
      ASSERT_EQ(moid, TakeName(window, moid));
    EXPECT_EQ(0u, window.LostWakeups());
  }
}

// Node n1's call goes on until the test lets it end, n0's takes 50 ms:
// the main thread arrives for n0 before its answer, with n1 under way
// beyond it, and must take n0's answer as it comes, not hold it back
// behind the slow call (it sleeps for an answer ahead of the next one only
// a while).
class GatedVtqs : public FakeVtqs {
 public:
  CORBA::Long GetMo_Moid(const char* scope, const char* moid,
                         const VtFwqs::VtPropertyList& props,
                         VtFwqs::VtObjectList*& objects,
                         VtFwqs::VtErrorInfoList*& errors,
                         CORBA::Environment* env) override {
    started_.fetch_add(1);
    if (std::string(moid) == "n0") {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else if (std::string(moid) == "n1") {
      std::unique_lock<std::mutex> lock(mutex_);
      opened_.wait(lock, [this] { return open_; });
    }
    return FakeVtqs::GetMo_Moid(scope, moid, props, objects, errors, env);
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  int started() const { return started_.load(); }

 private:
  std::atomic<int> started_{0};
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

TEST_F(WindowTest, ASlowCallHoldsBackNoAnswerBeforeIt) {
  GatedVtqs service;
  Nodes(service, 3);
  Deadline deadline(30, "n0's answer while n1's call goes on");
  CVtRosterQueryWindow window(&service, nullptr, list_, properties_, 3);
  while (service.started() < 3) std::this_thread::yield();
  EXPECT_EQ("n0", TakeName(window, "n0"));
  service.Open();
  EXPECT_EQ("n1", TakeName(window, "n1"));
  EXPECT_EQ("n2", TakeName(window, "n2"));
}

// Every call is made by a worker that yields to the thread taking the
// answers: batch scheduling, while the main thread keeps its own.
TEST_F(WindowTest, WorkersRunBelowTheMainThread) {
  JitteredVtqs service(40);
  Nodes(service, 40);
  const int mine = sched_getscheduler(0);
  ASSERT_NE(SCHED_BATCH, mine) << "the test already runs as a batch thread";
  Deadline deadline(30, "workers' priority");
  {
    CVtRosterQueryWindow window(&service, nullptr, list_, properties_, 4);
    for (const std::string& moid : moids_)
      ASSERT_EQ(moid, TakeName(window, moid));
  }
  const std::vector<int> policies = service.policies();
  ASSERT_EQ(moids_.size(), policies.size());
  for (int policy : policies) EXPECT_EQ(SCHED_BATCH, policy);
  EXPECT_EQ(mine, sched_getscheduler(0))
      << "the main thread's own policy changed";
}

}  // namespace
