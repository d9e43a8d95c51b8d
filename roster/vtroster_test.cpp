/*
 * Exercises the vtroster command from its argument check to its exit code, with a scripted
 * FakeVtqs standing in for the framework service behind a CVtRosterFw. The node loop tests fill an
 * identifier list, run the query loop on it and compare the trace records and the resulting node
 * list, first with one query at a time and then with several query windows. The whole-run tests
 * call VtRosterMain in-process against a temporary installation and check the exit code, console
 * line, trace and report bytes. Where the cancel handler ends the process, the run goes into a
 * forked child whose status and output the parent reads. The fixtures share the process-wide
 * g_VtRosterFw, so a ScopedFakeSession has to be bound before Initialize or a run and released in
 * TearDown.
 */
#include "roster/vtroster.h"

#include "fwlib/fakevtqs.h"
#include "fwlib/vtnmorb_testing.h"
#include "mx/mxalloc.h"
#include "mx/mxalloc_testing.h"
#include "mx/mxruncontext.h"
#include "nmutil/nmreg_testing.h"
#include "nmutil/nmregruncontext.h"
#include "platform/runend.h"
#include "platform/replacefile.h"
#include "platform/testenv.h"
#include "platform/testfile.h"
#include "nmutil/nmtestinstall.h"
#include "trace/nmtrc_recorder.h"
#include "trace/nmtrcsink.h"
#include "trace/vtruncontext.h"
#include "platform/runcontext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Raise = FakeVtqs::Raise;

// argv as the program gets it, built from literals.
class Argv {
 public:
  // The pointers lead into the strings held by args_, so args_ must not change after construction,
  // and a copy of an Argv would still point at the strings of the first one. An empty argument is
  // fine: &a[0] is then the address of its terminating zero.
  explicit Argv(const std::vector<std::string>& args) : args_(args) {
    for (std::string& a : args_) ptrs_.push_back(&a[0]);
    // The closing null entry that C requires of argv; argc() leaves it out because it counts
    // args_.
    ptrs_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(args_.size()); }
  char** argv() { return ptrs_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<char*> ptrs_;
};

// ---- argument check -------------------------------------------------------

struct ParamCase {
  std::vector<std::string> args;  // after the program name
  bool ok;
  std::string file;     // report file name when ok
  bool switchRejected;  // "invalid switch" traced with args[0]
};

// The three argument lists of the wrong length leave only the "called" record. With the right
// length but a switch other than "-f", the rejected switch is traced as well. A value that looks
// like a switch, or is empty, is accepted as the file name.
TEST(RosterParamCheck, AcceptsExactlyDashFAndAValue) {
  const std::vector<ParamCase> cases = {
      {{}, false, "", false},
      {{"-f"}, false, "", false},
      {{"-f", "a", "b"}, false, "", false},
      {{"-F", "r.csv"}, false, "", true},
      {{"f", "r.csv"}, false, "", true},
      {{"-", "r.csv"}, false, "", true},
      {{"-ff", "r.csv"}, false, "", true},
      {{"-x", "r.csv"}, false, "", true},
      {{"", "r.csv"}, false, "", true},
      {{"-f", "r.csv"}, true, "r.csv", false},
      {{"-f", "-f"}, true, "-f", false},
      {{"-f", ""}, true, "", false},
  };
  for (const ParamCase& c : cases) {
    std::vector<std::string> all = {"vtroster"};
    all.insert(all.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(all));
    Argv argv(all);
    TrcRecorderClear();
    // A recognizable start value: if the check wrote to the string before refusing the arguments,
    // the comparison below would show it.
    CString file("untouched");
    EXPECT_EQ(c.ok, _VtRosterParamCheck(argv.argc(), argv.argv(), file) != 0);
    EXPECT_STREQ(c.ok ? c.file.c_str() : "untouched", file);

    std::vector<std::string> want = {"_VtRosterParamCheck() called"};
    if (c.switchRejected) {
      want.push_back("invalid switch character was specified. " + c.args[0]);
    }
    if (c.ok) want.push_back("_VtRosterParamCheck() end");
    // The whole trace is compared, so an extra record fails the test as much as a missing one
    // does. The "end" record belongs to the accepted case alone.
    EXPECT_EQ(want, TrcTexts());
    for (const TrcRecord& r : TrcRecords()) {
      EXPECT_EQ(4u, r.channel);
      EXPECT_EQ(".\\vtroster", r.file);
      // rfind(..., 0) == 0 tests for a prefix. The record of a rejected switch is an error at
      // level 1, while the "called" and "end" records are at level 2.
      EXPECT_EQ(r.text.rfind("invalid", 0) == 0 ? 1u : 2u, r.level);
    }
  }
}

// ---- node query loop ------------------------------------------------------

// The global framework client bound to a scripted service.
class RosterNodeLoop : public ::testing::Test {
 protected:
  // The fake has to be bound before Initialize, which opens the session the loop needs. The second
  // clearing drops what Initialize traced, so tests that compare the complete trace see the loop's
  // records alone.
  void SetUp() override {
    TrcRecorderClear();
    session_.emplace(&g_VtRosterFw, &fake_);
    ASSERT_EQ(1, g_VtRosterFw.Initialize(0, nullptr, "FW1", nullptr, nullptr));
    TrcRecorderClear();
  }
  // The node list holds plain pointers, so its records have to be deleted here, also when a test
  // stopped halfway or the loop threw.
  void TearDown() override {
    _VtRosterFreeLists(oids_, nodes_);
    session_.reset();
  }
  void AddOids(const std::vector<std::string>& oids) {
    for (const std::string& o : oids) oids_.AddTail(o.c_str());
  }
  // "oid:attr1:attr2:attr3" of every record, in list order.
  std::vector<std::string> Nodes() const {
    // GetNext returns the record at pos and moves pos on, which is why the for statement has no
    // step of its own. Each entry is dereferenced, so this must not be called on a list that holds
    // a null pointer.
    std::vector<std::string> out;
    for (ListPosition pos = nodes_.GetHeadPosition(); pos != nullptr;) {
      CVtRoster* r = nodes_.GetNext(pos);
      out.push_back(std::string(r->GetAttr1()) + ":" +
                    std::string(r->GetAttr2()) + ":" +
                    std::string(r->GetAttr3()));
    }
    return out;
  }
  // Counts queries for single nodes; calls of other operations recorded by the fake are left out.
  // A node asked twice counts twice, which is how the tests below see a repeated query.
  size_t MoidCalls() const {
    size_t n = 0;
    for (const FakeVtqs::Call& c : fake_.Calls()) n += c.op == "GetMo_Moid";
    return n;
  }

  // Declared before session_, so the service outlives the session that points to it even without
  // the reset in TearDown.
  FakeVtqs fake_;
  std::optional<ScopedFakeSession> session_;
  CStringList oids_{10};
  CVtRosterList nodes_{10};
};

// An empty list succeeds, unlike a list in which no node answered. The settings record is written
// even so, here with the values of a session at window 1.
TEST_F(RosterNodeLoop, EmptyIdentifierListQueriesNothing) {
  EXPECT_TRUE(_VtRosterGetNodeInfo(g_VtRosterFw, oids_, nodes_));
  EXPECT_EQ(0u, MoidCalls());
  EXPECT_EQ((std::vector<std::string>{
                "_VtRosterGetNodeInfo() called",
                "session settings: QueryService=(none) CallTimeout=0 ms "
                "MaxMessageSize=0 bytes QueryWindow=1 (no query threads, one "
                "node after the other)."}),
            TrcTexts());
}

// The loop asks the client it is handed, not the process-wide one.
TEST_F(RosterNodeLoop, NodesAreQueriedThroughTheGivenClient) {
  // Both services know n1 but answer differently, so the listed record tells which of them was
  // asked. MoidCalls counts the calls of the fixture's service, and its zero shows that the
  // process-wide client stayed out of it.
  FakeVtqs other;
  other.SetNodeAnswer("n1", FakeVtqs::Found("n1", "own-1", "7", "10.1.0.1"));
  CVtRosterFw client(4);
  ScopedFakeSession session(&client, &other);
  ASSERT_EQ(1, client.Initialize(0, nullptr, "FW1", nullptr, nullptr));
  fake_.SetNodeAnswer("n1", FakeVtqs::Found("n1", "global", "1", "x"));
  AddOids({"n1"});

  EXPECT_TRUE(_VtRosterGetNodeInfo(client, oids_, nodes_));
  EXPECT_EQ(std::vector<std::string>{"own-1:7:10.1.0.1"}, Nodes());
  EXPECT_EQ(0u, MoidCalls());
}

TEST_F(RosterNodeLoop, FailingNodesAreSkippedAndTheRestKeepListOrder) {
  // Found takes the identifier and then attributes 1, 2 and 3, the order Nodes() prints. The empty
  // second attribute of n5 comes out as 0.
  fake_.SetNodeAnswer("n1", FakeVtqs::Found("n1", "host-1", "11", "10.0.0.1"));
  fake_.SetNodeAnswer("n2", FakeVtqs::Failed(-1, 1, 2, 3));
  fake_.SetNodeAnswer("n3", FakeVtqs::Raising(Raise::kBadParam));
  fake_.SetNodeAnswer("n5", FakeVtqs::Found("n5", "host-5", "", "10.0.0.5"));
  // n4 is unscripted: no hit without an object.
  AddOids({"n1", "n2", "n3", "n4", "n5", "n1"});

  EXPECT_TRUE(_VtRosterGetNodeInfo(g_VtRosterFw, oids_, nodes_));
  // Six entries give six queries: n1 appears twice in the list and is asked and listed twice, as
  // nothing removes duplicates, and none of the failures used here leads to a repeated query.
  EXPECT_EQ(6u, MoidCalls());
  EXPECT_EQ((std::vector<std::string>{"host-1:11:10.0.0.1", "host-5:0:10.0.0.5",
                                      "host-1:11:10.0.0.1"}),
            Nodes());
  for (const char* oid : {"n2", "n3", "n4"}) {
    EXPECT_TRUE(TrcHas(1, std::string("_VtRosterGetNodeInfo() ") + oid +
                              " is not exist."));
  }
  // Detail record: identifier, then the report's column order 1, 3, 2.
  EXPECT_TRUE(TrcHas(3, "_VtRosterGetNodeInfo() n1 -> host-1 : 10.0.0.1 : 11"));
  EXPECT_FALSE(TrcHas(1, "_VtRosterGetNodeInfo() n1 is not exist."));
}

// Each node left out gets one record at err that names it and why, and the
// first ten of them are kept for standard error.
TEST_F(RosterNodeLoop, EverySkippedNodeIsNamedWithItsCause) {
  // The nodes cover one of each cause: a negative framework result, a system exception with its
  // minor code, a refusal by the service, and an answer without an object. The nine "more" nodes
  // push the count of failures past the ten that are kept.
  fake_.SetDefaultNodeAnswer(FakeVtqs::Found("x", "h", "1", "a"));
  fake_.SetNodeAnswer("rc", FakeVtqs::Failed(-3, 1, 2, 3));
  fake_.SetNodeAnswer("sys", FakeVtqs::Raising(Raise::kBadParam, 0x2a));
  fake_.SetNodeAnswer("ref", FakeVtqs::Raising(Raise::kRefused));
  FakeVtqs::Answer gone;  // success, but no object with that identifier
  fake_.SetNodeAnswer("gone", gone);
  std::vector<std::string> oids = {"ok", "rc", "sys", "ref", "gone"};
  for (int i = 0; i < 9; ++i) {
    std::string oid = "more" + std::to_string(i);
    fake_.SetNodeAnswer(oid, FakeVtqs::Failed(-1, 0, 0, 0));
    oids.push_back(oid);
  }
  AddOids(oids);
  VtRosterSkipped skipped;
  EXPECT_TRUE(_VtRosterGetNodeInfo(g_VtRosterFw, oids_, nodes_, &skipped));
  const std::vector<std::pair<std::string, std::string>> first = {
      {"rc", "framework result -3"},
      {"sys", "BAD_PARAM (minor 0x2a)"},
      {"ref", "refused by the service (7, refused by the fake)"},
      {"gone", "no such object"},
      {"more0", "framework result -1"},
      {"more1", "framework result -1"},
      {"more2", "framework result -1"},
      {"more3", "framework result -1"},
      {"more4", "framework result -1"},
      {"more5", "framework result -1"}};
  // Of 14 nodes only "ok" answers, so 13 are counted. The kept list has room for ten: the four
  // special ones and more0 to more5. The nodes more6 to more8 are counted and traced but not kept,
  // which the check on more8 below confirms for the trace.
  EXPECT_EQ(13, skipped.nCount);
  EXPECT_EQ(first, skipped.first);
  for (const auto& node : first) {
    EXPECT_TRUE(TrcHas(1, "ERROR: node " + node.first +
                              " skipped: " + node.second + "."))
        << node.first;
  }
  EXPECT_TRUE(TrcHas(1, "ERROR: node more8 skipped: framework result -1."));
  EXPECT_EQ(1u, Nodes().size());
}

// The service fails for good from the third call on, so the check made after the failure finds no
// answer either and the session counts as lost. Even kObjectNotExist ends the loop here, although
// it costs just the one node while the service still answers.
TEST_F(RosterNodeLoop, LostSessionStopsTheQueriesAndFails) {
  const std::vector<Raise> lost = {Raise::kCommFailure, Raise::kTransient,
                                   Raise::kTimeout, Raise::kObjectNotExist};
  for (Raise kind : lost) {
    SCOPED_TRACE(static_cast<int>(kind));
    _VtRosterFreeLists(oids_, nodes_);
    fake_.ClearCalls();
    // The round before lost its session, so a new one has to be opened before the next kind of
    // failure is tried.
    ASSERT_EQ(1, g_VtRosterFw.Initialize(0, nullptr, "FW1", nullptr, nullptr));
    TrcRecorderClear();
    fake_.SetDefaultNodeAnswer(FakeVtqs::Found("x", "h", "1", "a"));
    // Two calls are answered and the third raises: n1 and n2 are listed and n3 meets the failure.
    // It has to be set after Initialize, so that the count starts with the node queries.
    fake_.FaultAfter(2, kind);
    AddOids({"n1", "n2", "n3", "n4", "n5"});

    EXPECT_FALSE(_VtRosterGetNodeInfo(g_VtRosterFw, oids_, nodes_));
    EXPECT_EQ(3u, MoidCalls());  // n4 and n5 are never asked
    EXPECT_EQ(2u, Nodes().size());
    EXPECT_TRUE(TrcHas(1, "_VtRosterGetNodeInfo() n3 is not exist."));
    // Takes the fault back, or Initialize of the next round would meet a service that still fails.
    fake_.FaultAfter(-1, Raise::kNone);
  }
}

// The same exceptions on single nodes of a service that still answers:
// each such node is skipped and the loop goes on (after a second query
// for the kinds a paused service gives).
TEST_F(RosterNodeLoop, ConnectionFailureOfANodeWhileTheServiceAnswersSkipsIt) {
  fake_.SetDefaultNodeAnswer(FakeVtqs::Found("x", "h", "1", "a"));
  fake_.SetNodeAnswer("n2", FakeVtqs::Raising(Raise::kTimeout));
  fake_.SetNodeAnswer("n3", FakeVtqs::Raising(Raise::kCommFailure));
  fake_.SetNodeAnswer("n4", FakeVtqs::Raising(Raise::kObjectNotExist));
  AddOids({"n1", "n2", "n3", "n4", "n5"});
  EXPECT_TRUE(_VtRosterGetNodeInfo(g_VtRosterFw, oids_, nodes_));
  // Five nodes and two repeats make seven. The timeout and the lost connection are asked again and
  // fail again; kObjectNotExist is a final answer about the node and is not repeated. That leaves
  // n1 and n5 in the list.
  EXPECT_EQ(7u, MoidCalls());  // n2 and n3 twice
  EXPECT_EQ(2u, Nodes().size());
  EXPECT_FALSE(g_VtRosterFw.IsSessionLost());
  for (const char* oid : {"n2", "n3", "n4"}) {
    EXPECT_TRUE(TrcHas(1, std::string("_VtRosterGetNodeInfo() ") + oid +
                              " is not exist."));
  }
}

// Refuses allocations of a node record's size: the failAt-th one, or every
// one when failAt is 0.
class RecordRefusal : public MxHeapObserver {
 public:
  explicit RecordRefusal(int failAt) : failAt_(failAt) {}
  ~RecordRefusal() override = default;
  RecordRefusal(const RecordRefusal&) = delete;
  RecordRefusal& operator=(const RecordRefusal&) = delete;

  bool OnAlloc(size_t bytes) override {
    if (bytes != sizeof(CVtRoster)) return true;
    ++seen_;
    // False refuses the allocation. With failAt 2 the first record is granted, the second refused
    // and the third granted again; with failAt 0 the first condition is already false and all of
    // them are refused.
    return failAt_ != 0 && seen_ != failAt_;
  }
  void OnAllocated(void*, size_t) override {}
  void OnFree(void*) override {}

 private:
  int failAt_;
  int seen_ = 0;
  // run_ registers this object as the observer and scope_ makes run_ the current context. The
  // order matters: scope_ is built last and destroyed first, so the context is no longer current
  // when run_ goes.
  MxRunContext run_{this};
  vtplat::RunScope scope_{run_};
};

// Out of memory for a record ends the loop: a report without that node
// would pass for complete.
TEST_F(RosterNodeLoop, RecordThatCannotBeMadeEndsTheLoop) {
  fake_.SetNodeAnswer("n1", FakeVtqs::Found("n1", "h1", "1", "a1"));
  fake_.SetNodeAnswer("n2", FakeVtqs::Found("n2", "h2", "2", "a2"));
  fake_.SetNodeAnswer("n3", FakeVtqs::Found("n3", "h3", "3", "a3"));
  AddOids({"n1", "n2", "n3"});
  {
    // The block ends the refusal before the results are looked at. Records made before the
    // exception stay in the list and still belong to the caller, so h1 is there afterwards and
    // TearDown deletes it.
    RecordRefusal refusal(2);
    EXPECT_THROW(_VtRosterGetNodeInfo(g_VtRosterFw, oids_, nodes_),
                 CVtMemoryException);
  }

  EXPECT_EQ((std::vector<std::string>{"h1:1:a1"}), Nodes());
  EXPECT_TRUE(TrcHas(1, "_VtRosterGetNodeInfo() n2 --> CVtRoster is null."));
}

TEST_F(RosterNodeLoop, FreeListsDeletesEveryRecordAndEmptiesBothLists) {
  fake_.SetDefaultNodeAnswer(FakeVtqs::Found("x", "h", "1", "a"));
  std::vector<std::string> many;
  // With 25 entries, more than the 10 given to the constructors of the lists, the block count of 0
  // checked below shows that the storage is given back and the list is not merely marked empty.
  for (int i = 0; i < 25; ++i) many.push_back("n" + std::to_string(i));
  AddOids(many);
  ASSERT_TRUE(_VtRosterGetNodeInfo(g_VtRosterFw, oids_, nodes_));
  // Deleting a null pointer does nothing, so an empty entry must not disturb the release of the
  // real records.
  nodes_.AddTail(static_cast<CVtRoster*>(nullptr));  // tolerated

  _VtRosterFreeLists(oids_, nodes_);
  EXPECT_TRUE(oids_.IsEmpty());
  EXPECT_EQ(0, oids_.GetBlockCount());
  EXPECT_TRUE(nodes_.IsEmpty());
  // The sanitizer build reports the records if any was left behind.
}

// ---- node query loop with a query window ---------------------------------

// What one loop over a scripted framework leaves: its result, every record
// (level, source, line, text) and the node list.
struct LoopOutcome {
  // Neither TRUE nor FALSE, so an outcome whose loop ended by an exception cannot be taken for one
  // that returned.
  int result = -1;
  bool threwOutOfMemory = false;
  std::vector<std::string> records;  // all but the settings record
  std::string settings;              // the settings record
  std::vector<std::string> nodes;
  bool lost = false;
};

class RosterNodeLoopWindow : public RosterNodeLoop {
 protected:
  // Starts over for each run: lists emptied, service and window bound, session opened, trace
  // cleared. Use has to come before Initialize, as the client takes its window from the session
  // bound at that moment. The check on GetQueryWindow makes sure that a comparison of windows does
  // not quietly compare the same window twice.
  LoopOutcome RunAt(unsigned int window, const std::vector<std::string>& oids,
                    FakeVtqs* service = nullptr) {
    _VtRosterFreeLists(oids_, nodes_);
    session_->Use(service ? service : &fake_, VtNMOrbInitMode::kSucceed,
                  window);
    EXPECT_EQ(1, g_VtRosterFw.Initialize(0, nullptr, "FW1", nullptr, nullptr));
    EXPECT_EQ(window, g_VtRosterFw.GetQueryWindow());
    AddOids(oids);
    TrcRecorderClear();
    LoopOutcome out;
    try {
      out.result = _VtRosterGetNodeInfo(g_VtRosterFw, oids_, nodes_);
    } catch (const std::bad_alloc&) {
      // The exception is noted instead of passed on, so that the trace and the nodes collected up
      // to then can still be compared between windows.
      out.threwOutOfMemory = true;
    }
    for (const TrcRecord& r : TrcRecords()) {
      // The one record of the settings names the window and its threads:
      // the only one that differs between windows, on purpose.
      if (r.text.rfind("session settings: ", 0) == 0) {
        out.settings = r.text;
        continue;
      }
      // Source file and line are part of the compared text: a window above 1 has to write its
      // records from the same places in the code as window 1, not just with the same words.
      out.records.push_back(std::to_string(r.level) + " " + r.file + "(" +
                            std::to_string(r.line) + ") " + r.text);
    }
    out.nodes = Nodes();
    out.lost = g_VtRosterFw.IsSessionLost();
    return out;
  }
  // The same loop at window 1 and at each window: everything alike, but
  // for the one record that says the window fell back to the main thread
  // (fallback: the part of its text after "WARNING: QueryWindow=N: ").
  void ExpectEveryWindowAsOne(const std::vector<std::string>& oids,
                              const std::string& fallback = "") {
    // Window 1 asks one node after the other and is the reference. The other windows cover a small
    // one, a middle one and the largest allowed, 128, which exceeds the number of nodes in the
    // lists used here.
    LoopOutcome one = RunAt(1, oids);
    for (unsigned int window : {2u, 8u, 128u}) {
      SCOPED_TRACE("window " + std::to_string(window));
      LoopOutcome w = RunAt(window, oids);
      const std::string warning = "WARNING: QueryWindow=" +
                                  std::to_string(window) + ": " + fallback;
      std::vector<std::string> records;
      size_t warnings = 0;
      for (const std::string& r : w.records) {
        // Fallback warnings are taken out before the comparison because window 1 has none. A
        // warning is accepted if the caller expects one, it is at level 1 and it names the window
        // and the given text; any other is reported as a failure.
        if (r.find("WARNING: QueryWindow=") == std::string::npos) {
          records.push_back(r);
        } else if (!fallback.empty() && r.rfind("1 ", 0) == 0 &&
                   r.find(warning) != std::string::npos) {
          ++warnings;
        } else {
          ADD_FAILURE() << r;
        }
      }
      // Exactly one warning however many query threads failed, and none when no fallback was
      // announced.
      EXPECT_EQ(fallback.empty() ? 0u : 1u, warnings);
      EXPECT_EQ(one.result, w.result);
      EXPECT_EQ(one.threwOutOfMemory, w.threwOutOfMemory);
      EXPECT_EQ(one.records, records);
      EXPECT_EQ(one.nodes, w.nodes);
      EXPECT_EQ(one.lost, w.lost);
    }
  }
};

// The list mixes each kind of failure with good nodes, two duplicates and an empty identifier. Its
// 53 entries are more than windows 2 and 8 can hold at once, so those have to be refilled, while
// window 128 can take the whole list.
TEST_F(RosterNodeLoopWindow, EveryWindowTracesAndListsAsOneAtATime) {
  fake_.SetDefaultNodeAnswer(FakeVtqs::Found("x", "h", "1", "a"));
  fake_.SetNodeAnswer("f1", FakeVtqs::Failed(-1, 7, 8, 9));
  fake_.SetNodeAnswer("f2", FakeVtqs::Failed(-2, 1, 2, 3));
  fake_.SetNodeAnswer("nohit", FakeVtqs::Failed(1, 0, 0, 0));
  fake_.SetNodeAnswer("t", FakeVtqs::Raising(Raise::kTimeout, 8));
  fake_.SetNodeAnswer("c", FakeVtqs::Raising(Raise::kCommFailure, 9));
  fake_.SetNodeAnswer("b", FakeVtqs::Raising(Raise::kBadParam));
  fake_.SetNodeAnswer("r", FakeVtqs::Raising(Raise::kRefused));
  fake_.SetNodeAnswer("o", FakeVtqs::Raising(Raise::kOther));
  fake_.SetNodeAnswer("n2", FakeVtqs::Found("n2", "h2", "", "a2"));
  std::vector<std::string> oids = {"n1",    "f1", "t", "n2", "c", "f2", "b",
                                   "nohit", "r",  "o", "n1", "",  "n2"};
  for (int i = 0; i < 40; ++i) oids.push_back("g" + std::to_string(i));
  ExpectEveryWindowAsOne(oids);
}

// The first node in list order whose service no longer answers stops the
// loop; later answers already under way are dropped, never traced.
TEST_F(RosterNodeLoopWindow, LostSessionStopsAtTheFirstLostNodeInListOrder) {
  fake_.SetDefaultNodeAnswer(FakeVtqs::Found("x", "h", "1", "a"));
  fake_.SetNodeAnswer("n4", FakeVtqs::Raising(Raise::kCommFailure));
  fake_.SetNodeAnswer("n6", FakeVtqs::Raising(Raise::kTransient));
  // Calls are still answered from the script; what changes is the check made after a connection
  // failure, which now finds the service gone. Initialize and the queries of n1 to n3 therefore
  // work, and n4 loses the session.
  fake_.SetAlive(false);
  std::vector<std::string> oids;
  for (int i = 1; i <= 12; ++i) oids.push_back("n" + std::to_string(i));
  ExpectEveryWindowAsOne(oids);
  LoopOutcome w = RunAt(8, oids);
  EXPECT_EQ(FALSE, w.result);
  EXPECT_TRUE(w.lost);
  // n1 to n3 are listed. With window 8 the queries of n5 and beyond may already have run when n4
  // is evaluated, and n6 fails as well, but neither their answers nor their errors may show up in
  // the list or the trace.
  EXPECT_EQ(3u, w.nodes.size());
  for (const std::string& r : w.records) {
    for (const char* later : {"n5", "n6", "n7", "n12"}) {
      EXPECT_EQ(std::string::npos, r.find(std::string("[") + later + "]")) << r;
    }
  }
  fake_.SetAlive(true);
}

TEST_F(RosterNodeLoopWindow, OutOfMemoryInAQueryEndsTheLoopAtThatNode) {
  fake_.SetDefaultNodeAnswer(FakeVtqs::Found("x", "h", "1", "a"));
  fake_.SetNodeAnswer("n3", FakeVtqs::Raising(Raise::kOutOfMemory));
  // At a window above 1 the thread that asks n3 runs out of memory first. The loop then warns and
  // goes on one node at a time, and as the script fails n3 again, the exception finally reaches
  // the caller, just as at window 1.
  ExpectEveryWindowAsOne({"n1", "n2", "n3", "n4", "n5", "n6"},
                         "a query thread ran out of memory; the rest of the "
                         "nodes are queried one after the other.");
  LoopOutcome w = RunAt(4, {"n1", "n2", "n3", "n4", "n5", "n6"});
  EXPECT_TRUE(w.threwOutOfMemory);
  EXPECT_EQ(2u, w.nodes.size());
}

// Raises the given exception at the first query of a node, and answers
// from the script from then on: a service that paused while that query
// was under way.
class StallOnceVtqs : public FakeVtqs {
 public:
  // Must be called before the loop starts: it changes stalls_ without taking the mutex that the
  // queries use.
  void StallOnce(const std::string& moid, Raise kind) { stalls_[moid] = kind; }
  CORBA::Long GetMo_Moid(const char* scope, const char* moid,
                         const VtFwqs::VtPropertyList& props,
                         VtFwqs::VtObjectList*& objects,
                         VtFwqs::VtErrorInfoList*& errors,
                         CORBA::Environment* env) override {
    // The mutex guards the two maps and is released before the exception is raised or the script
    // is asked, so queries from several threads can still overlap. Erasing the entry first is what
    // makes the second query of the same node succeed.
    Raise kind = Raise::kNone;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++asked_[moid];
      auto it = stalls_.find(moid);
      if (it != stalls_.end()) {
        kind = it->second;
        stalls_.erase(it);
      }
    }
    if (kind != Raise::kNone) RaiseNow(kind, 0);
    return FakeVtqs::GetMo_Moid(scope, moid, props, objects, errors, env);
  }
  int Asked(const std::string& moid) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The subscript adds a 0 for a node that was not asked, so such a node reads as zero; this is
    // also why the method cannot be const.
    return asked_[moid];
  }

 private:
  std::map<std::string, Raise> stalls_;
  std::map<std::string, int> asked_;
  std::mutex mutex_;
};

// A node whose query failed as a paused service makes it fail (no answer
// in time, no connection, a connection lost) while the service answers
// again is asked once more, in its turn, and is listed; a node that fails
// again, or fails in another way, is skipped as before. Every window gives
// what window 1 gives.
TEST_F(RosterNodeLoopWindow, NodeOfAPausedServiceIsAskedOnceMore) {
  std::vector<std::string> oids;
  for (int i = 1; i <= 20; ++i) oids.push_back("n" + std::to_string(i));
  LoopOutcome one;
  for (unsigned int window : {1u, 2u, 8u, 128u}) {
    SCOPED_TRACE("window " + std::to_string(window));
    // A new service for each window, since the stalls are used up by the first query and the
    // counts of queries would add up.
    StallOnceVtqs service;
    service.SetDefaultNodeAnswer(FakeVtqs::Found("x", "h", "1", "a"));
    service.StallOnce("n3", Raise::kTimeout);
    service.StallOnce("n4", Raise::kTransient);
    service.StallOnce("n5", Raise::kCommFailure);
    service.StallOnce("n7", Raise::kObjectNotExist);  // the node is gone
    service.StallOnce("n8", Raise::kBadParam);
    // Unlike the stalls this answer is permanent: n9 times out in the second query too and is
    // skipped, which shows that a node gets one repeat and no more.
    service.SetNodeAnswer("n9", FakeVtqs::Raising(Raise::kTimeout));
    LoopOutcome w = RunAt(window, oids, &service);
    EXPECT_EQ(TRUE, w.result);
    EXPECT_FALSE(w.lost);
    EXPECT_EQ(17u, w.nodes.size());  // all but n7, n8 and n9
    for (const char* twice : {"n3", "n4", "n5", "n9"})
      EXPECT_EQ(2, service.Asked(twice)) << twice;
    for (const char* once : {"n1", "n6", "n7", "n8", "n10"})
      EXPECT_EQ(1, service.Asked(once)) << once;
    size_t again = 0;
    for (const std::string& r : w.records)
      again += r.find("node asked once more") != std::string::npos;
    // One record for each repeat: n3, n4, n5 and n9. The object that does not exist (n7) and the
    // bad parameter (n8) fail without one.
    EXPECT_EQ(4u, again);
    // Window 1 comes first in the loop, so the reference is set before another window is compared
    // with it.
    if (window == 1) one = w;
    EXPECT_EQ(one.records, w.records);
    EXPECT_EQ(one.nodes, w.nodes);
  }
}

// A service that no longer answers after such a failure loses the
// session at once: nothing is asked again.
TEST_F(RosterNodeLoopWindow, NoSecondQueryWhenTheServiceIsGone) {
  for (unsigned int window : {1u, 8u}) {
    SCOPED_TRACE("window " + std::to_string(window));
    StallOnceVtqs service;
    service.SetDefaultNodeAnswer(FakeVtqs::Found("x", "h", "1", "a"));
    // A second query of n2 would succeed, as the stall is used up by the first. The count of 1 and
    // the single listed node n1 therefore prove that the loop gave up before asking again.
    service.StallOnce("n2", Raise::kTimeout);
    service.SetAlive(false);
    LoopOutcome w = RunAt(window, {"n1", "n2", "n3"}, &service);
    EXPECT_EQ(FALSE, w.result);
    EXPECT_TRUE(w.lost);
    EXPECT_EQ(1, service.Asked("n2"));
    EXPECT_EQ(1u, w.nodes.size());
  }
}

// Holds every query until `want` are under way at once (or 10 s passed)
// and notes the most that ever were.
class GatheringVtqs : public FakeVtqs {
 public:
  explicit GatheringVtqs(int want) : want_(want) {}
  CORBA::Long GetMo_Moid(const char* scope, const char* moid,
                         const VtFwqs::VtPropertyList& props,
                         VtFwqs::VtObjectList*& objects,
                         VtFwqs::VtErrorInfoList*& errors,
                         CORBA::Environment* env) override {
    {
      // Waiting releases the mutex, which lets the other query threads come in and be counted.
      // Once gathered_ is set it stays set, so later queries pass without waiting. If the loop
      // sends fewer queries at once than wanted, the wait ends after 10 s and the test fails on
      // gathered() instead of hanging.
      std::unique_lock<std::mutex> lock(mutex_);
      ++inside_;
      most_ = std::max(most_, inside_);
      if (inside_ >= want_) gathered_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(10),
                        [&] { return gathered_; });
    }
    CORBA::Long rc = FakeVtqs::GetMo_Moid(scope, moid, props, objects, errors,
                                          env);
    std::lock_guard<std::mutex> lock(mutex_);
    // The query leaves the count only after its answer is made, so most_ covers the whole time a
    // query is under way.
    --inside_;
    return rc;
  }
  // Read without the mutex, as is gathered(): call them after the query loop has returned and no
  // query is under way.
  int most() const { return most_; }
  bool gathered() const { return gathered_; }

 private:
  int want_;
  int inside_ = 0;
  int most_ = 0;
  bool gathered_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// The window's queries are really under way at the same time, never more
// of them than the window.
TEST_F(RosterNodeLoopWindow, WindowKeepsThatManyQueriesInFlightAndNoMore) {
  // The service wants as many queries as the window allows. A loop that sent them one by one would
  // not gather four, and one that overshot the window would show more than 4 in most(), since the
  // count goes on for all 30 nodes.
  GatheringVtqs gathering(4);
  gathering.SetDefaultNodeAnswer(FakeVtqs::Found("x", "h", "1", "a"));
  session_->Use(&gathering, VtNMOrbInitMode::kSucceed, 4);
  ASSERT_EQ(1, g_VtRosterFw.Initialize(0, nullptr, "FW1", nullptr, nullptr));
  std::vector<std::string> oids;
  for (int i = 0; i < 30; ++i) oids.push_back("n" + std::to_string(i));
  AddOids(oids);
  EXPECT_TRUE(_VtRosterGetNodeInfo(g_VtRosterFw, oids_, nodes_));
  EXPECT_TRUE(gathering.gathered());
  EXPECT_EQ(4, gathering.most());
  EXPECT_EQ(30u, Nodes().size());
}

TEST_F(RosterNodeLoopWindow,
       WindowOfTheSessionIsTakenAsSignedAndKeptWithinOneTo128) {
  struct Case {
    unsigned int seam;
    unsigned int window;
  };
  // The window arrives unsigned and is read as signed before it is limited: 4294967295 becomes -1
  // and so 1, not 128. 0 also gives 1, 129 is cut to 128, and the values from 1 to 128 are kept.
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{7, 7}, Case{128, 128},
                        Case{129, 128}, Case{4294967295u, 1}}) {
    session_->Use(&fake_, VtNMOrbInitMode::kSucceed, c.seam);
    ASSERT_EQ(1, g_VtRosterFw.Initialize(0, nullptr, "FW1", nullptr, nullptr));
    EXPECT_EQ(c.window, g_VtRosterFw.GetQueryWindow()) << c.seam;
  }
}

// ---- the whole run, in-process -------------------------------------------

// An installation whose registry names domain FW1, and a scripted
// framework behind the global client.
class RosterRun : public ::testing::Test {
 protected:
  static nmtest::TestInstallOptions Layout() {
    nmtest::TestInstallOptions o;
    o.installDir = "";
    o.makeEtc = false;
    o.context = [] { return std::make_unique<NMregRunContext>(); };
    return o;
  }
  void SetUp() override {
    session_.emplace(&g_VtRosterFw, &fake_);
    TrcRecorderClear();
    report_ = install_.Path("report.csv");
  }
  // A run puts the cancel handler in place for these three signals. The default action is restored
  // so that a signal sent to the test program later ends it, instead of reaching the handler of a
  // run that is over.
  void TearDown() override {
    session_.reset();
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
  }
  // Runs vtroster with args; returns the exit code, stdout in out_.
  int Run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"vtroster"};
    all.insert(all.end(), args.begin(), args.end());
    Argv argv(all);
    testing::internal::CaptureStdout();
    VtRunContext run;  // each run ends on its own
    int rc = VtRosterMain(run, g_VtRosterFw, argv.argc(), argv.argv());
    out_ = testing::internal::GetCapturedStdout();
    return rc;
  }

  nmtest::TestInstall install_{Layout()};
  FakeVtqs fake_;
  std::optional<ScopedFakeSession> session_;
  std::string report_;
  std::string out_;
};

// n2 has no scripted answer and is skipped, yet the run still ends with 0. The report puts the
// third attribute before the second, with quotes around the first two columns, none around the
// number, and CR LF at the end of each line.
TEST_F(RosterRun, CompletedRunWritesTheReportAndTheStartAndEndRecords) {
  fake_.SetEnumAnswer(FakeVtqs::Nodes({"n1", "n2", "n3"}));
  fake_.SetNodeAnswer("n1", FakeVtqs::Found("n1", "host-1", "1", "10.0.0.1"));
  fake_.SetNodeAnswer("n3", FakeVtqs::Found("n3", "host-3", "3", "10.0.0.3"));

  EXPECT_EQ(0, Run({"-f", report_}));
  EXPECT_EQ("vtroster: Completed.\n", out_);
  EXPECT_EQ("\"host-1\",\"10.0.0.1\",1\r\n\"host-3\",\"10.0.0.3\",3\r\n",
            vtplat::ReadFileBytes(report_));
  EXPECT_EQ(1, TrcInitCalls());
  EXPECT_EQ(1, TrcLastInitType());
  ASSERT_FALSE(TrcRecords().empty());
  // The start record has to be the very first and the end record the very last, so nothing may be
  // traced before the one or after the other.
  EXPECT_EQ("****[START]:vtroster called.****", TrcRecords().front().text);
  EXPECT_EQ(1u, TrcRecords().front().level);
  EXPECT_EQ("****[End]:vtroster (return:0) ****", TrcRecords().back().text);
  EXPECT_EQ(1u, TrcRecords().back().level);
  EXPECT_TRUE(TrcHas(2, "  Get Domain name : [FW1]"));
}

// Cron and the service manager see only the exit code and standard error:
// a report that lacks even one node says so there, and a whole one says
// nothing.
TEST_F(RosterRun, EverySkippedNodeIsCountedOnStandardErrorAndInTheTrace) {
  struct Case {
    int skipped;  // of n1..n4, the last ones fail
    const char* warning;
  };
  // Three is the largest count that still ends with 0: if all four nodes failed, the query loop
  // would return FALSE and the run would end with the framework error.
  const Case cases[] = {
      {0, ""},
      {1,
       "vtroster: warning: 1 of 4 nodes were skipped (see the trace)\n"
       "vtroster:   n4: no such object\n"},
      {2,
       "vtroster: warning: 2 of 4 nodes were skipped (see the trace)\n"
       "vtroster:   n3: no such object\n"
       "vtroster:   n4: no such object\n"},
      {3,
       "vtroster: warning: 3 of 4 nodes were skipped (see the trace)\n"
       "vtroster:   n2: no such object\n"
       "vtroster:   n3: no such object\n"
       "vtroster:   n4: no such object\n"},
  };
  fake_.SetEnumAnswer(FakeVtqs::Nodes({"n1", "n2", "n3", "n4"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skipped);
    for (int i = 1; i <= 4; ++i) {
      std::string n = "n" + std::to_string(i);
      // The last c.skipped nodes fail: for 1 the limit is 3 and just n4 fails, for 3 the limit is
      // 1 and n2, n3 and n4 fail. The answers are set anew each round because those of the round
      // before stay in the script.
      fake_.SetNodeAnswer(n, i > 4 - c.skipped
                                 ? FakeVtqs::Failed(1, 0, 0, 0)
                                 : FakeVtqs::Found(n, "h" + n, "1", "a"));
    }
    TrcRecorderClear();
    testing::internal::CaptureStderr();
    int rc = Run({"-f", report_});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, rc);
    EXPECT_EQ("vtroster: Completed.\n", out_);
    EXPECT_EQ(c.warning, err);
    std::string record = std::to_string(c.skipped) + " of 4 nodes were skipped";
    EXPECT_EQ(c.skipped > 0, TrcHas(1, record));
  }
}

// Keeps the text of each trace call.
class TextSink : public NMtrcSink {
 public:
  void Print(unsigned int, unsigned int, const char*, unsigned int,
             const char* format, va_list args) override {
    // Text beyond 511 characters is cut off; the records compared in the test below are far
    // shorter.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    texts.emplace_back(text);
  }
  int Init(unsigned short, void*) override { return 1; }
  std::vector<std::string> texts;
};

// A run handed its own client and context asks that client alone and
// traces into that context alone: neither the process-wide client's
// framework nor the program's recorder sees any of it.
TEST_F(RosterRun, RunUsesTheClientAndTheContextItIsGiven) {
  fake_.SetEnumAnswer(FakeVtqs::Nodes({"other"}));
  // Two services with different nodes: if the run asked the process-wide client anywhere, the node
  // "other" would be enumerated and host-1 would not be in the report.
  FakeVtqs own;
  own.SetEnumAnswer(FakeVtqs::Nodes({"n1"}));
  own.SetNodeAnswer("n1", FakeVtqs::Found("n1", "host-1", "1", "10.0.0.1"));
  CVtRosterFw fw(4);
  ScopedFakeSession ownSession(&fw, &own);
  TextSink sink;
  VtRunContext context(&sink);
  const int initsBefore = TrcInitCalls();

  Argv argv({"vtroster", "-f", report_});
  testing::internal::CaptureStdout();
  int rc = VtRosterMain(context, fw, argv.argc(), argv.argv());
  out_ = testing::internal::GetCapturedStdout();

  EXPECT_EQ(0, rc);
  EXPECT_EQ("vtroster: Completed.\n", out_);
  EXPECT_EQ("\"host-1\",\"10.0.0.1\",1\r\n", vtplat::ReadFileBytes(report_));
  ASSERT_FALSE(sink.texts.empty());
  EXPECT_EQ("****[START]:vtroster called.****", sink.texts.front());
  EXPECT_EQ("****[End]:vtroster (return:0) ****", sink.texts.back());
  // Since SetUp cleared the recorder, an empty list means that not one record of this run went to
  // the process-wide trace; the unchanged count shows the same for its initialization.
  EXPECT_TRUE(TrcRecords().empty());
  EXPECT_EQ(initsBefore, TrcInitCalls());
}

struct FailCase {
  const char* name;
  std::vector<std::string> args;  // {} means {"-f", report}
  VtNMOrbInitMode init;
  FakeVtqs::Answer enumAnswer;
  int rc;
  const char* line;
  const char* error;  // the run's level-1 record
};

// The cases follow the order of the run, from the arguments to the writing of the report, and each
// lets the steps before it succeed. The level-1 record is what tells the three framework errors
// apart, as their exit code and console line are the same.
TEST_F(RosterRun, EachFailingStepHasItsLineCodeAndRecordAndLeavesTheReport) {
  const FakeVtqs::Answer nodes = FakeVtqs::Nodes({"n1"});
  const std::vector<FailCase> cases = {
      {"usage",
       {"-x", "r"},
       VtNMOrbInitMode::kSucceed,
       nodes,
       1,
       "USAGE: vtroster -f filename\n",
       "ERROR: _VtRosterParamCheck failed."},
      {"session not opened",
       {},
       VtNMOrbInitMode::kFail,
       nodes,
       2,
       "vtroster: ERROR: The framework error occurred.\n",
       "ERROR: CVtRosterFw::Initialize failed."},
      {"enumeration no hit",
       {},
       VtNMOrbInitMode::kSucceed,
       FakeVtqs::Failed(1, 0, 0, 0),
       2,
       "vtroster: ERROR: The framework error occurred.\n",
       "ERROR: GetAllNodeOidList."},
      {"session lost",
       {},
       VtNMOrbInitMode::kSucceed,
       nodes,
       2,
       "vtroster: ERROR: The framework error occurred.\n",
       "ERROR: _VtRosterGetNodeInfo failed."},
      {"report not written",
       {"-f", ""},
       VtNMOrbInitMode::kSucceed,
       nodes,
       4,
       "vtroster: ERROR: The system error occurred.\n",
       "ERROR: _VtRosterWriteNodeInfo failed."},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so the check at the end shows that this very failure left the
    // earlier report as it was.
    vtplat::WriteFileBytes(report_, "earlier\r\n");
    TrcRecorderClear();
    fake_.SetEnumAnswer(c.enumAnswer);
    fake_.SetNodeAnswer("n1", std::string(c.name) == "session lost"
                                  ? FakeVtqs::Raising(Raise::kCommFailure)
                                  : FakeVtqs::Found("n1", "h", "1", "a"));
    // Lost only when the service no longer answers after the failure.
    fake_.SetAlive(std::string(c.name) != "session lost");
    // Binds the service again with the way this case wants the session to open; the mode of the
    // case before would otherwise still be in force.
    session_->Use(&fake_, c.init);

    EXPECT_EQ(c.rc, Run(c.args.empty() ? std::vector<std::string>{"-f", report_}
                                       : c.args));
    EXPECT_EQ(c.line, out_);
    EXPECT_TRUE(TrcHas(1, c.error));
    EXPECT_NE("****[End]:vtroster (return:0) ****", TrcRecords().back().text);
    EXPECT_EQ("earlier\r\n", vtplat::ReadFileBytes(report_));
  }
}

TEST_F(RosterRun, MissingDomainNameEndsWithTheSystemError) {
  vtplat::WriteFileBytes(install_.registry(),
                         "Windows Registry Editor Version 5.00\r\n");
  vtplat::ScopedRun<NMregRunContext> freshCaches;
  EXPECT_EQ(4, Run({"-f", report_}));
  EXPECT_EQ("vtroster: ERROR: The system error occurred.\n", out_);
  EXPECT_TRUE(TrcHas(1, "ERROR: NMregGetDomainName failed."));
  // The domain name is needed to open the session, so the run has to stop before it makes a single
  // call to the framework.
  EXPECT_TRUE(fake_.Calls().empty());
  EXPECT_FALSE(vtplat::FileExists(report_));
}

// A service that makes every foundation allocation fail once it has
// answered the query of one chosen node, until Relent.
class ExhaustingVtqs : public FakeVtqs {
 public:
  CORBA::Long GetMo_Moid(const char* scope, const char* moid,
                         const VtFwqs::VtPropertyList& props,
                         VtFwqs::VtObjectList*& objects,
                         VtFwqs::VtErrorInfoList*& errors,
                         CORBA::Environment* env) override {
    CORBA::Long rc = FakeVtqs::GetMo_Moid(scope, moid, props, objects, errors,
                                          env);
    // The script answers first, so the fake's own work for n3 is done before allocations start to
    // fail. What runs out of memory is then the code that handles the answer. The test on refusal_
    // keeps a probe already in place from being replaced.
    if (std::string(moid) == "n3" && !refusal_) {
      refusal_ = std::make_unique<MxAllocProbe>();
      refusal_->FailFrom(1);
    }
    return rc;
  }
  // To be called as soon as the run is over: until then the foundation allocations of the test
  // itself would fail too.
  void Relent() { refusal_.reset(); }

 private:
  std::unique_ptr<MxAllocProbe> refusal_;
};

TEST_F(RosterRun, OutOfMemoryEndsWithTheSystemErrorInsteadOfAnAbort) {
  ExhaustingVtqs fake;
  session_->Use(&fake);
  fake.SetEnumAnswer(FakeVtqs::Nodes({"n1", "n2", "n3", "n4"}));
  fake.SetDefaultNodeAnswer(FakeVtqs::Found("x", "h", "1", "a"));
  vtplat::WriteFileBytes(report_, "earlier\r\n");

  int rc = Run({"-f", report_});
  fake.Relent();
  EXPECT_EQ(4, rc);
  EXPECT_EQ("vtroster: ERROR: The system error occurred.\n", out_);
  EXPECT_EQ("earlier\r\n", vtplat::ReadFileBytes(report_));
  bool traced = false;
  for (const TrcRecord& r : TrcRecords()) {
    // Only the start of the record is compared; the part in parentheses, which names the
    // exception, is left open here.
    traced |= r.level == 1 && r.text.rfind("ERROR: out of memory (", 0) == 0;
  }
  EXPECT_TRUE(traced);
}

// std::bad_alloc, as the ORB or the C++ library raise it, at each step that
// talks to the framework: the same end as the foundation classes' own
// exception, whichever catch-all lies between.
TEST_F(RosterRun, BadAllocInAnyFrameworkStepEndsWithTheSystemError) {
  struct Case {
    const char* name;
    VtNMOrbInitMode init;
    FakeVtqs::Answer enumAnswer;
    FakeVtqs::Answer node2;
  };
  const FakeVtqs::Answer nodes = FakeVtqs::Nodes({"n1", "n2", "n3"});
  const FakeVtqs::Answer found = FakeVtqs::Found("x", "h", "1", "a");
  const FakeVtqs::Answer oom = FakeVtqs::Raising(Raise::kOutOfMemory);
  const Case cases[] = {
      {"Initialize", VtNMOrbInitMode::kThrowOutOfMemory, nodes, found},
      {"enumeration", VtNMOrbInitMode::kSucceed, oom, found},
      {"node query", VtNMOrbInitMode::kSucceed, nodes, oom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vtplat::WriteFileBytes(report_, "earlier\r\n");
    TrcRecorderClear();
    fake_.SetEnumAnswer(c.enumAnswer);
    fake_.SetDefaultNodeAnswer(found);
    fake_.SetNodeAnswer("n2", c.node2);
    session_->Use(&fake_, c.init);
    EXPECT_EQ(4, Run({"-f", report_}));
    EXPECT_EQ("vtroster: ERROR: The system error occurred.\n", out_);
    EXPECT_EQ("earlier\r\n", vtplat::ReadFileBytes(report_));
    ASSERT_FALSE(TrcRecords().empty());
    EXPECT_EQ(1u, TrcRecords().back().level);
    // The record has to be the last one: no end record and no further error may follow it.
    EXPECT_EQ("ERROR: out of memory (std::bad_alloc).",
              TrcRecords().back().text);
  }
}

// ---- cancel handler -------------------------------------------------------

TEST(RosterCancel, WritesItsLineStraightToFdOneAndExitsFive) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  // The handler ends the process, so it is called in a child and the parent looks at the status.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    // Text pending in stdio must not come out: the handler may not touch
    // stdio, and _exit does not flush it.
    printf("pending");
    // A run under way, whatever ran in this process.
    vtplat::ScopedRun<vtplat::RunContext> freshEnd(
        nullptr, vtplat::RunContext::RunState::kOwn);
    _VtRosterCancelHandler(SIGTERM);
    // A status of its own, so a handler that returned shows up as 99 and is not mistaken for the
    // expected 5.
    _exit(99);  // not reached
  }
  // The parent has to give up its own write end, or the read loop below would wait forever for the
  // end of the data after the child is gone.
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, n);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(5, WEXITSTATUS(status));
  EXPECT_EQ("vtroster: Canceled.\n", out);
}

TEST(RosterCancel, ReportBeingWrittenIsDroppedAndTheOldOneKept) {
  vtplat::TempDir dir;
  ASSERT_TRUE(dir.Write("report.csv", "earlier report\r\n"));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    vtplat::ScopedRun<vtplat::RunContext> freshEnd(
        nullptr, vtplat::RunContext::RunState::kOwn);
    // Here the handler is reached through a real signal, with a new report half written, while the
    // test above calls it directly.
    signal(SIGTERM, _VtRosterCancelHandler);
    vtplat::FileReplacement report;
    FILE* fp = report.Open(dir.File("report.csv").c_str(), "wt");
    if (fp == nullptr) _exit(98);
    fputs("half of a new report\n", fp);
    // Moves the text from the stdio buffer into the new file, so the handler finds a file with
    // content and not just an open one.
    fflush(fp);
    // In a process with one thread raise returns after the handler has run, so the line below is
    // reached only if the handler came back.
    raise(SIGTERM);
    _exit(99);  // not reached
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(5, WEXITSTATUS(status));
  EXPECT_EQ("earlier report\r\n", dir.Read("report.csv"));
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.path().c_str())) {
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  // The full directory listing is compared, so a leftover new file is noticed whatever its name
  // is.
  EXPECT_EQ((std::vector<std::string>{".", "..", "report.csv"}), names);
}

// ---- a signal around the commit of the report ----------------------------

// Raises a signal at one step of the report's commit: before or after the
// real step, or instead of it (the step then fails with EIO).
class SignalAtEnv : public vtplat::EnvWrapper {
 public:
  enum class Step { kSync, kRename, kLink };
  enum class When { kBefore, kAfter, kInsteadFailing };
  SignalAtEnv(vtplat::Env* target, Step step, When when, int sig)
      : EnvWrapper(target), step_(step), when_(when), sig_(sig) {}
  int SyncFile(FILE* f) override {
    return At(Step::kSync, [&] { return EnvWrapper::SyncFile(f); });
  }
  int RenameFile(const char* from, const char* to) override {
    return At(Step::kRename, [&] { return EnvWrapper::RenameFile(from, to); });
  }
  int LinkUnnamedFile(FILE* f, const char* p) override {
    return At(Step::kLink, [&] { return EnvWrapper::LinkUnnamedFile(f, p); });
  }

 private:
  // Steps other than the chosen one go straight to the real environment. With kInsteadFailing the
  // real step is not carried out, so the files stay as they were. With kBefore the process may end
  // inside raise, and then the real step does not happen either.
  template <typename F>
  int At(Step step, F real) {
    if (step != step_) return real();
    if (when_ == When::kInsteadFailing) {
      raise(sig_);
      return EIO;
    }
    if (when_ == When::kBefore) raise(sig_);
    int rc = real();
    if (when_ == When::kAfter) raise(sig_);
    return rc;
  }
  Step step_;
  When when_;
  int sig_;
};

TEST_F(RosterRun, SignalBeforeTheCommitCancelsFromItTheRunHasCompleted) {
  using Step = SignalAtEnv::Step;
  using When = SignalAtEnv::When;
  struct Case {
    const char* name;
    bool unnamed;  // the new file made without a name (O_TMPFILE)
    bool reportExists;
    Step step;
    When when;
    int sig;
    bool completed;
  };
  // A signal during the sync still cancels. From the rename or link on, the outcome follows the
  // commit: the same signal ends in Completed when the rename goes through and in Canceled when it
  // fails. Both ways of making the new file are covered, as a new file without a name can be put
  // in place by a link if no report exists yet.
  const std::vector<Case> cases = {
      {"write, unnamed", true, true, Step::kSync, When::kBefore, SIGTERM,
       false},
      {"write, named", false, true, Step::kSync, When::kBefore, SIGINT, false},
      {"write, hang-up", true, true, Step::kSync, When::kBefore, SIGHUP, false},
      {"during the rename", true, true, Step::kRename, When::kBefore, SIGTERM,
       true},
      {"right after the rename", true, true, Step::kRename, When::kAfter,
       SIGTERM, true},
      {"right after the rename, named", false, true, Step::kRename,
       When::kAfter, SIGINT, true},
      {"right after the link of a new report", true, false, Step::kLink,
       When::kAfter, SIGHUP, true},
      {"a rename that fails", true, true, Step::kRename, When::kInsteadFailing,
       SIGTERM, false},
  };
  fake_.SetEnumAnswer(FakeVtqs::Nodes({"n1"}));
  fake_.SetNodeAnswer("n1", FakeVtqs::Found("n1", "host-1", "1", "10.0.0.1"));
  vtplat::NamedFilesOnlyEnv namedOnly;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(report_.c_str());
    if (c.reportExists) vtplat::WriteFileBytes(report_, "earlier\r\n");
    // Built before the fork but put into effect in the child alone, so neither the signal nor the
    // failing step can hit the parent.
    SignalAtEnv env(c.unnamed ? vtplat::Env::Default() : &namedOnly, c.step,
                    c.when, c.sig);
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    // Text still in the stdio buffer would be copied into the child by fork and come out in the
    // pipe when the run flushes its console line, and the comparison of the output would fail.
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      vtplat::ScopedRun<vtplat::RunContext> scoped(&env);
      Argv argv({"vtroster", "-f", report_});
      // This form of the call uses g_VtRosterFw, which the fixture bound to the fake before the
      // fork. _exit leaves without running the child's copies of the fixture's destructors, which
      // would otherwise clean up the installation the parent still needs.
      _exit(VtRosterMain(argv.argc(), argv.argv()));
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, n);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    // A child killed by the signal itself fails here: the handler was then not in place when the
    // signal came.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const std::string newReport = "\"host-1\",\"10.0.0.1\",1\r\n";
    if (c.completed) {
      EXPECT_EQ(0, WEXITSTATUS(status));
      EXPECT_EQ("vtroster: Completed.\n", out);
      EXPECT_EQ(newReport, vtplat::ReadFileBytes(report_));
    } else {
      EXPECT_EQ(5, WEXITSTATUS(status));
      EXPECT_EQ("vtroster: Canceled.\n", out);
      EXPECT_EQ(c.reportExists ? "earlier\r\n" : "",
                vtplat::ReadFileBytes(report_));
    }
    // Counts the names that begin with ".report.csv.", the new files made beside the report. None
    // may be left, whether the run was completed or cancelled.
    int beside = 0;
    if (DIR* d = opendir(install_.Path("").c_str())) {
      while (dirent* e = readdir(d))
        beside += std::string(e->d_name).rfind(".report.csv.", 0) == 0;
      closedir(d);
    }
    EXPECT_EQ(0, beside);
  }
}

}  // namespace
