/*
 * Checks the store through its public members, with the sqlite3 API beside it where a test needs a
 * second connection to the same file. The fixture tests run on an in-memory database of their own
 * and cover lookup, order and replacement rules. The file tests make a temporary directory each,
 * keep their stores in an inner block so that every connection is closed before the file is
 * removed, and cover persistence, concurrent readers and snapshots kept between reads. Most
 * expected values come from the sample nodes, which can be computed without the store.
 */
#include "qsd/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// The class that sample nodes carry. Tests give it to the nodes they add as well, so that one
// FindByClass call returns both kinds.
const char kNode[] = "Vt_O:Vt_Mo:Vt_Node";

// Keeps the order of props, so that one comparison checks which properties came and in what order.
std::vector<int32_t> Ids(const std::vector<QsProperty>& props) {
  std::vector<int32_t> ids;
  for (const QsProperty& p : props) ids.push_back(p.id);
  return ids;
}

// Every test gets a new store with an empty in-memory database. When Open fails, the fatal
// assertion in SetUp keeps the test body from running.
class QsdStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SQLITE_OK, store.Open("")); }
  QsStore store;
};

// Asks for the properties in an order that is neither that of the ids nor that of the sample node,
// where 1500053 stands before -1500055.
TEST_F(QsdStoreTest, GeneratedNodesComeInStoreOrderWithTheirSampleValues) {
  ASSERT_EQ(SQLITE_OK, store.Generate(300));
  std::vector<QsObject> out;
  ASSERT_EQ(SQLITE_OK,
            store.FindByClass(kNode, {100020003, -1500055, 1500053}, &out));
  ASSERT_EQ(300u, out.size());
  EXPECT_EQ("vtnode-000001", out[0].moid);
  EXPECT_EQ(kNode, out[0].cls);
  EXPECT_EQ("vtnode-000300", out[299].moid);
  // Nodes count from 1, so index 255 holds node 256. It is the first one whose number no longer
  // fits the last part of the address: 256 = 1 * 256 + 0 gives 10.0.1.0.
  const QsObject& n256 = out[255];
  EXPECT_EQ("vtnode-000256", n256.moid);
  ASSERT_EQ((std::vector<int32_t>{100020003, -1500055, 1500053}),
            Ids(n256.props));
  EXPECT_EQ("256", n256.props[0].value);
  EXPECT_EQ("10.0.1.0", n256.props[1].value);
  EXPECT_EQ("host-000256", n256.props[2].value);
}

TEST_F(QsdStoreTest, EnumerationWithoutRequestedPropertiesCarriesNone) {
  ASSERT_EQ(SQLITE_OK, store.Generate(3));
  std::vector<QsObject> out;
  // With nothing wanted the reader takes its statement without the join on props, so this covers
  // another path than the test above.
  ASSERT_EQ(SQLITE_OK, store.FindByClass(kNode, {}, &out));
  ASSERT_EQ(3u, out.size());
  for (const QsObject& o : out) EXPECT_TRUE(o.props.empty());
}

TEST_F(QsdStoreTest, ClassMatchIsExactAndUnknownClassFindsNothing) {
  ASSERT_EQ(SQLITE_OK, store.Generate(2));
  ASSERT_EQ(SQLITE_OK, store.AddNode("iface", "Vt_O:Vt_Mo:Vt_If", {}));
  // The stale entry shows that a lookup which finds nothing still replaces the list.
  std::vector<QsObject> out{{"stale", "", {}}};
  // This text is a prefix of both classes in the store, so a match by prefix would return three
  // objects.
  ASSERT_EQ(SQLITE_OK, store.FindByClass("Vt_O:Vt_Mo", {}, &out));
  EXPECT_TRUE(out.empty());
  // An empty class is compared like any other text and is no wildcard. The wanted id sends this
  // lookup through the joined statement.
  ASSERT_EQ(SQLITE_OK, store.FindByClass("", {1500053}, &out));
  EXPECT_TRUE(out.empty());
  ASSERT_EQ(SQLITE_OK, store.FindByClass(kNode, {}, &out));
  EXPECT_EQ(2u, out.size());
}

TEST_F(QsdStoreTest, NodeLookupAnswersRequestedPropertiesInRequestOrder) {
  // One property has an empty value and another, 7, is not asked for below: the first must be
  // answered, the second left out.
  ASSERT_EQ(SQLITE_OK,
            store.AddNode("n1", kNode,
                          {{1500053, "alpha"}, {100020003, ""}, {7, "seven"}}));
  std::vector<QsObject> out;
  ASSERT_EQ(SQLITE_OK,
            store.FindByMoid("n1", {100020003, -1500055, 1500053}, &out));
  ASSERT_EQ(1u, out.size());
  // -1500055 is missing on this node and is left out, not answered empty.
  ASSERT_EQ((std::vector<int32_t>{100020003, 1500053}), Ids(out[0].props));
  EXPECT_EQ("", out[0].props[0].value);
  EXPECT_EQ("alpha", out[0].props[1].value);
}

TEST_F(QsdStoreTest, UnknownEmptyAndOverlongIdentifiersFindNothing) {
  ASSERT_EQ(SQLITE_OK, store.Generate(2));
  std::vector<QsObject> out;
  // An unknown identifier, an empty one that no object has, and one a character over the limit.
  // The reader answers the last without running a statement, and with SQLITE_OK rather than an
  // error.
  for (const std::string& moid : {std::string("nope"), std::string(),
                                  std::string(kQsMaxMoidLength + 1, 'v')}) {
    // Filled again for each identifier, since the lookup before has emptied it.
    out = {{"stale", "", {}}};
    ASSERT_EQ(SQLITE_OK, store.FindByMoid(moid, {1500053}, &out));
    EXPECT_TRUE(out.empty()) << moid.size();
  }
}

// Counterpart of the test above: the empty identifier finds nothing there only because no object
// has it.
TEST_F(QsdStoreTest, EmptyIdentifierIsAnOrdinaryObject) {
  ASSERT_EQ(SQLITE_OK, store.AddNode("", kNode, {{1500053, "blank"}}));
  std::vector<QsObject> out;
  ASSERT_EQ(SQLITE_OK, store.FindByMoid("", {1500053}, &out));
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ("blank", out[0].props[0].value);
}

// Identifiers are not unique. Two objects named dup stay apart, each with its own properties, and
// a lookup returns both in the order they were added.
TEST_F(QsdStoreTest, AddedNodesFollowGeneratedOnesAndRepeatIdentifiers) {
  ASSERT_EQ(SQLITE_OK, store.Generate(2));
  ASSERT_EQ(SQLITE_OK, store.AddNode("dup", kNode, {{1500053, "first"}}));
  ASSERT_EQ(SQLITE_OK,
            store.AddNode("dup", kNode, {{1500053, "x"}, {1500053, "second"}}));
  std::vector<QsObject> out;
  ASSERT_EQ(SQLITE_OK, store.FindByClass(kNode, {}, &out));
  ASSERT_EQ(4u, out.size());
  EXPECT_EQ("vtnode-000002", out[1].moid);
  EXPECT_EQ("dup", out[2].moid);
  EXPECT_EQ("dup", out[3].moid);
  ASSERT_EQ(SQLITE_OK, store.FindByMoid("dup", {1500053}, &out));
  ASSERT_EQ(2u, out.size());
  // at(0) throws when the property is missing, which the test framework reports as a failure; an
  // index past the end would be undefined.
  EXPECT_EQ("first", out[0].props.at(0).value);
  EXPECT_EQ("second", out[1].props.at(0).value);  // the later --prop wins
}

// Writing is stricter than reading: the same length that a lookup answers with an empty list is
// refused here.
TEST_F(QsdStoreTest, OverlongIdentifierIsNotStored) {
  EXPECT_EQ(SQLITE_TOOBIG,
            store.AddNode(std::string(kQsMaxMoidLength + 1, 'v'), kNode, {}));
  // Zero also rules out a failed count, which would give -1.
  EXPECT_EQ(0, store.CountObjects());
}

TEST_F(QsdStoreTest, GenerateReplacesObjectsAndKeepsFaults) {
  ASSERT_EQ(SQLITE_OK, store.AddNode("old", kNode, {{1500053, "gone"}}));
  ASSERT_EQ(SQLITE_OK, store.AddFault("old", "delay", "5"));
  // Two runs in a row: the second must leave 3 objects, not the 4 of the first nor 7 in total.
  ASSERT_EQ(SQLITE_OK, store.Generate(4));
  ASSERT_EQ(SQLITE_OK, store.Generate(3));
  EXPECT_EQ(3, store.CountObjects());
  std::vector<QsObject> out;
  ASSERT_EQ(SQLITE_OK, store.FindByMoid("old", {1500053}, &out));
  EXPECT_TRUE(out.empty());
  std::vector<QsFaultRow> rows;
  // Faults name their target by text, so the row outlives the object it was written for.
  ASSERT_EQ(SQLITE_OK, store.FaultsFor({"old"}, &rows));
  EXPECT_EQ(1u, rows.size());
}

// The four rows get row ids 1 to 4. The lookup reads 1 and 4 for n1 and 2 for the catch-all
// target, then merges them to 1, 2, 4; row 3 belongs to n2 and stays out.
TEST_F(QsdStoreTest, FaultRowsComeInRowOrderAcrossTargets) {
  ASSERT_EQ(SQLITE_OK, store.AddFault("n1", "delay", "1"));
  ASSERT_EQ(SQLITE_OK, store.AddFault(kQsTargetAnyMoid, "result", "-1"));
  ASSERT_EQ(SQLITE_OK, store.AddFault("n2", "result", "-3"));
  ASSERT_EQ(SQLITE_OK, store.AddFault("n1", "drop-prop", "5"));
  std::vector<QsFaultRow> rows;
  ASSERT_EQ(SQLITE_OK, store.FaultsFor({"n1", kQsTargetAnyMoid}, &rows));
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ("delay", rows[0].kind);
  EXPECT_EQ("result", rows[1].kind);
  EXPECT_EQ("drop-prop", rows[2].kind);
  ASSERT_EQ(SQLITE_OK, store.ClearFaults());
  ASSERT_EQ(SQLITE_OK, store.FaultsFor({"n1", "n2"}, &rows));
  EXPECT_TRUE(rows.empty());
}

// Many threads, more than there are read connections, each asking for
// nodes of its own; every answer must be the node's own, whichever
// connection served it.
void ReadSideBySide(QsStore* store, uint32_t nodes) {
  // With 64 connections this makes 80 threads, so some callers may have to wait for a reader to be
  // given back. The caller must have generated nodes sample nodes and stored exactly one fault row
  // for kQsTargetAnyMoid.
  const unsigned kThreads = kQsMaxReaders + 16;
  std::atomic<unsigned> wrong{0}, failed{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<QsObject> out;
      std::vector<QsFaultRow> rows;
      for (uint32_t k = 0; k < 200; ++k) {
        // Spreads the threads over the nodes, numbered from 1. With 500 nodes, thread 1 in its
        // step 2 gets (7919 + 209458) % 500 + 1 = 378. At the same k no two threads ask for the
        // same node then.
        const uint32_t i = (t * 7919u + k * 104729u) % nodes + 1;
        // The expected answer is computed, not read from the store, so a mix-up between
        // connections cannot hide in it.
        const QsObject want = QsSampleNode(i);
        std::string why;
        if (store->FaultsFor({want.moid, kQsTargetAnyMoid}, &rows, &why) !=
                SQLITE_OK ||
            store->FindByMoid(want.moid, {-1500055, 1500053}, &out, &why) !=
                SQLITE_OK) {
          // Threads only count what goes wrong; the checks follow in the calling thread. A failed
          // call leaves no answer to compare, hence the continue.
          ++failed;
          continue;
        }
        // The indexes cross because the request names -1500055 first while the sample node holds
        // it second.
        if (rows.size() != 1 || out.size() != 1 || out[0].moid != want.moid ||
            out[0].props.size() != 2 ||
            out[0].props[0].value != want.props[1].value ||
            out[0].props[1].value != want.props[0].value)
          ++wrong;
      }
    });
  }
  // The threads use the counters and the other locals by reference, so all must have ended before
  // the counters are judged and the function returns.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0u, failed.load());
  EXPECT_EQ(0u, wrong.load());
}

TEST_F(QsdStoreTest, ConcurrentReadersEachGetTheirOwnAnswer) {
  ASSERT_EQ(SQLITE_OK, store.Generate(500));
  // The one row that ReadSideBySide expects in every fault lookup.
  ASSERT_EQ(SQLITE_OK, store.AddFault(kQsTargetAnyMoid, "delay", "0"));
  ReadSideBySide(&store, 500);
  // The read connections see what the writer commits afterwards.
  ASSERT_EQ(SQLITE_OK, store.AddNode("late", kNode, {{1500053, "new"}}));
  ASSERT_EQ(SQLITE_OK, store.ClearFaults());
  std::vector<QsObject> out;
  ASSERT_EQ(SQLITE_OK, store.FindByMoid("late", {1500053}, &out));
  ASSERT_EQ(1u, out.size());
  std::vector<QsFaultRow> rows;
  ASSERT_EQ(SQLITE_OK, store.FaultsFor({kQsTargetAnyMoid}, &rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(501, store.CountObjects());
}

// The connections of one in-memory store share a database, so two stores in one process must not
// end up in the same one, whichever of the two spellings opened them.
TEST(QsdStoreMemoryTest, InMemoryStoresAreSeparate) {
  QsStore a, b;
  ASSERT_EQ(SQLITE_OK, a.Open(""));
  ASSERT_EQ(SQLITE_OK, b.Open(":memory:"));
  ASSERT_EQ(SQLITE_OK, a.Generate(3));
  EXPECT_EQ(3, a.CountObjects());
  EXPECT_EQ(0, b.CountObjects());
}

TEST(QsdStoreFileTest, ConcurrentReadersOfAFileEachGetTheirOwnAnswer) {
  // mkdtemp replaces the X characters in place, so the name has to be a writable array.
  char dir[] = "/tmp/qsd_store_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string path = std::string(dir) + "/qs.db";
  {
    // The block ends the store, and with it its connections, before the file is unlinked; rmdir
    // then needs the directory to be empty.
    QsStore store;
    ASSERT_EQ(SQLITE_OK, store.Open(path));
    ASSERT_EQ(SQLITE_OK, store.Generate(500));
    ASSERT_EQ(SQLITE_OK, store.AddFault(kQsTargetAnyMoid, "delay", "0"));
    ReadSideBySide(&store, 500);
  }
  unlink(path.c_str());
  rmdir(dir);
}

TEST(QsdStoreFileTest, GeneratedNodesPersistInTheFile) {
  char dir[] = "/tmp/qsd_store_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string path = std::string(dir) + "/qs.db";
  {
    QsStore store;
    ASSERT_EQ(SQLITE_OK, store.Open(path));
    ASSERT_EQ(SQLITE_OK, store.Generate(1000));
    ASSERT_EQ(SQLITE_OK, store.AddFault("*enum*", "result", "1"));
  }
  {
    // A second store on the same path must find the rows of the first: Open creates what is
    // missing and keeps what is there.
    QsStore store;
    ASSERT_EQ(SQLITE_OK, store.Open(path));
    EXPECT_EQ(1000, store.CountObjects());
    std::vector<QsObject> out;
    ASSERT_EQ(SQLITE_OK, store.FindByMoid("vtnode-000999", {-1500055}, &out));
    ASSERT_EQ(1u, out.size());
    // 999 = 3 * 256 + 231, hence the last two parts of the address.
    EXPECT_EQ("10.0.3.231", out[0].props.at(0).value);
  }
  unlink(path.c_str());
  rmdir(dir);
}

// A store file is edited by a second process while the service reads it
// (vtqsd --set-fault, tests with the sqlite3 API): the service's next read
// sees each commit, through read connections it already holds, and once
// every connection is closed nothing is left beside the file.
TEST(QsdStoreFileTest,
     EditsOfAnotherConnectionShowInTheNextReadAndLeaveNoFiles) {
  char dir[] = "/tmp/qsd_store_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string path = std::string(dir) + "/qs.db";
  {
    QsStore serving;
    ASSERT_EQ(SQLITE_OK, serving.Open(path));
    ASSERT_EQ(SQLITE_OK, serving.Generate(3));
    std::vector<QsFaultRow> rows;
    std::vector<QsObject> out;
    // Leaves the store with an open read connection, so that the reads below do not start from a
    // connection opened after the edits.
    ASSERT_EQ(SQLITE_OK, serving.FaultsAndObjects({"vtnode-000002"}, &rows,
                                                  "vtnode-000002", {}, &out));
    EXPECT_TRUE(rows.empty());

    sqlite3* editor = nullptr;
    // A plain connection of its own stands in for the second process.
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &editor));
    ASSERT_EQ(SQLITE_OK,
              sqlite3_exec(editor,
                           "INSERT INTO faults(target, kind, value)"
                           " VALUES('vtnode-000002', 'result', '7');"
                           "INSERT INTO objects(moid, class, ord)"
                           " VALUES('late', 'Vt_O:Vt_Mo:Vt_Node', 9);",
                           nullptr, nullptr, nullptr));
    // One call has to show both edits: the fault row and the new object.
    ASSERT_EQ(SQLITE_OK, serving.FaultsAndObjects({"vtnode-000002"}, &rows,
                                                  "late", {}, &out));
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("7", rows[0].value);
    EXPECT_EQ(1u, out.size());

    // A reader remembers for a kept snapshot whether the faults table has rows. After this commit
    // that knowledge is out of date and must go together with the snapshot.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(editor, "DELETE FROM faults;", nullptr,
                                      nullptr, nullptr));
    // Closed before the store, so that the store's connections are the last ones and it falls to
    // them to remove the log files.
    sqlite3_close(editor);
    ASSERT_EQ(SQLITE_OK, serving.FaultsAndObjects({"vtnode-000002"}, &rows,
                                                  "late", {}, &out));
    EXPECT_TRUE(rows.empty());
    // The three generated nodes and the one the editor inserted.
    EXPECT_EQ(4, serving.CountObjects());
  }
  EXPECT_NE(0, access((path + "-wal").c_str(), F_OK));
  EXPECT_NE(0, access((path + "-shm").c_str(), F_OK));
  EXPECT_NE(0, access((path + "-journal").c_str(), F_OK));
  unlink(path.c_str());
  // rmdir succeeds only on an empty directory, so it also catches leftovers that the three checks
  // above do not name.
  EXPECT_EQ(0, rmdir(dir));
}

// Readers keep their read transactions from one read to the next while
// nothing is committed: a commit of another connection must still show in
// every read that begins after it completed, on every reader, also when
// the log is checkpointed meanwhile; and readers that still keep a
// transaction at the end leave no files behind.
TEST(QsdStoreFileTest, EveryReadSeesEveryCommitThatCompletedBeforeIt) {
  char dir[] = "/tmp/qsd_store_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string path = std::string(dir) + "/qs.db";
  constexpr int kEdits = 60;
  {
    QsStore serving;
    ASSERT_EQ(SQLITE_OK, serving.Open(path));
    ASSERT_EQ(SQLITE_OK, serving.Generate(20));
    sqlite3* editor = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &editor));
    // The readers begin transactions all the time; the editor's own begin
    // may have to wait a moment for the index.
    sqlite3_busy_timeout(editor, 5000);
    // Number of edits whose commit has returned. It is raised only after the commit, so a reader
    // that loads k may demand at least k rows.
    std::atomic<int> committed{0};
    std::atomic<bool> done{false};
    std::atomic<unsigned> stale{0}, failed{0}, reads{0};
    std::vector<std::thread> threads;
    // 72 threads for 64 connections, so that readers also pass from one thread to another.
    for (unsigned t = 0; t < kQsMaxReaders + 8; ++t) {
      threads.emplace_back([&, t] {
        std::vector<QsFaultRow> rows;
        std::vector<QsObject> out;
        // t % 20 + 1 stays within 1 to 20, the generated nodes, so every successful read must find
        // exactly one object.
        const std::string moid = QsSampleNode(t % 20 + 1).moid;
        while (!done.load()) {
          // Must be loaded before the read begins. With 7 loaded, the read may return 7 rows, or 8
          // when a commit falls in between, but 6 means a stale snapshot. Loaded afterwards, it
          // could count commits the read had no duty to show.
          const int before = committed.load();
          if (serving.FaultsAndObjects({kQsTargetAnyMoid, moid}, &rows, moid,
                                       {1500053}, &out) != SQLITE_OK ||
              out.size() != 1) {
            ++failed;
            continue;
          }
          ++reads;
          if (static_cast<int>(rows.size()) < before) ++stale;
        }
      });
    }
    for (int k = 1; k <= kEdits; ++k) {
      ASSERT_EQ(SQLITE_OK,
                sqlite3_exec(editor,
                             "INSERT INTO faults(target, kind, value)"
                             " VALUES('*moid*', 'delay', '0');",
                             nullptr, nullptr, nullptr));
      committed.store(k);
      // Now and then the log is folded back, as far as the readers'
      // transactions let it.
      if (k % 10 == 0)
        sqlite3_exec(editor, "PRAGMA wal_checkpoint(PASSIVE);", nullptr,
                     nullptr, nullptr);
      // The pause gives readers time to reuse a kept transaction between two commits, not only to
      // begin new ones.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Time for reads that begin after the last commit.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done.store(true);
    for (std::thread& t : threads) t.join();
    sqlite3_close(editor);
    EXPECT_EQ(0u, failed.load());
    EXPECT_EQ(0u, stale.load());
    // Guards against an empty success: no stale read means little if hardly any read ran.
    EXPECT_GT(reads.load(), static_cast<unsigned>(kEdits));
    std::vector<QsFaultRow> rows;
    ASSERT_EQ(SQLITE_OK, serving.FaultsFor({kQsTargetAnyMoid}, &rows));
    EXPECT_EQ(static_cast<size_t>(kEdits), rows.size());
  }
  EXPECT_NE(0, access((path + "-wal").c_str(), F_OK));
  EXPECT_NE(0, access((path + "-shm").c_str(), F_OK));
  unlink(path.c_str());
  EXPECT_EQ(0, rmdir(dir));
}

// A file store's readers keep their snapshot from read to read and look
// up fault rows only when the snapshot has any; they must answer exactly
// as an in-memory store's, which begin afresh on every read.
TEST(QsdStoreFileTest, KeptSnapshotsAnswerAsFreshOnes) {
  char dir[] = "/tmp/qsd_store_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string path = std::string(dir) + "/qs.db";
  {
    QsStore file, memory;
    ASSERT_EQ(SQLITE_OK, file.Open(path));
    ASSERT_EQ(SQLITE_OK, memory.Open(""));
    std::vector<int32_t> many;
    // Gives 20, 19, down to 1. That is more than the eight ids up to which the reader scans, so it
    // selects through its lookup table, and the order is the reverse of the one the properties are
    // added in.
    for (int32_t id = 0; id < 20; ++id) many.push_back(20 - id);
    for (QsStore* s : {&file, &memory}) {
      ASSERT_EQ(SQLITE_OK, s->Generate(4));
      // Neither dup has all of the ids 2, 3 and 1 wanted below: the first must answer 3, 1 and the
      // second 2.
      ASSERT_EQ(SQLITE_OK, s->AddNode("dup", kNode, {{3, "c"}, {1, "a"}}));
      ASSERT_EQ(SQLITE_OK, s->AddNode("dup", kNode, {{2, "b"}}));
      std::vector<QsProperty> props;
      for (int32_t id = 1; id <= 20; ++id)
        props.push_back({id, std::to_string(id)});
      ASSERT_EQ(SQLITE_OK, s->AddNode("wide", kNode, props));
    }
    struct Case {
      std::vector<std::string> targets;
      std::string moid;
      std::vector<int32_t> wanted;
    };
    // The cases cover, in turn, a plain node, one target named twice, a repeated identifier, a
    // request long enough for the lookup table, an unknown identifier, and a single target with no
    // properties wanted.
    const Case cases[] = {
        {{kQsTargetAnyMoid, "vtnode-000002"}, "vtnode-000002", {1500053}},
        {{kQsTargetAnyMoid, kQsTargetAnyMoid}, kQsTargetAnyMoid, {1}},
        {{kQsTargetAnyMoid, "dup"}, "dup", {2, 3, 1}},
        {{kQsTargetAnyMoid, "wide"}, "wide", many},
        {{kQsTargetAnyMoid, "nope"}, "nope", {1}},
        {{kQsTargetAnyMoid}, "vtnode-000004", {}},
    };
    // Round 0 lets the file store's reader learn that there are no faults, round 1 must make it
    // drop that, and round 2 repeats the reads with nothing committed in between.
    for (int round = 0; round < 3; ++round) {
      // No fault rows first, then rows for both targets, interleaved.
      if (round == 1) {
        for (QsStore* s : {&file, &memory}) {
          // For dup the rows must come back as 1, 2, 3, although 2 belongs to the target that is
          // named first in the request.
          ASSERT_EQ(SQLITE_OK, s->AddFault("dup", "result", "1"));
          ASSERT_EQ(SQLITE_OK, s->AddFault(kQsTargetAnyMoid, "result", "2"));
          ASSERT_EQ(SQLITE_OK, s->AddFault("dup", "result", "3"));
          ASSERT_EQ(SQLITE_OK, s->AddFault("wide", "drop-prop", "4"));
        }
      }
      for (const Case& c : cases) {
        std::vector<QsFaultRow> fileRows, memoryRows;
        std::vector<QsObject> fileObjects, memoryObjects;
        ASSERT_EQ(SQLITE_OK, file.FaultsAndObjects(c.targets, &fileRows, c.moid,
                                                   c.wanted, &fileObjects));
        ASSERT_EQ(SQLITE_OK,
                  memory.FaultsAndObjects(c.targets, &memoryRows, c.moid,
                                          c.wanted, &memoryObjects));
        // Fatal, because the loop below indexes both lists by the size of one.
        ASSERT_EQ(memoryRows.size(), fileRows.size()) << c.moid << round;
        for (size_t i = 0; i < fileRows.size(); ++i)
          EXPECT_EQ(memoryRows[i].value, fileRows[i].value) << c.moid;
        ASSERT_EQ(memoryObjects.size(), fileObjects.size()) << c.moid;
        for (size_t i = 0; i < fileObjects.size(); ++i) {
          EXPECT_EQ(memoryObjects[i].moid, fileObjects[i].moid);
          EXPECT_EQ(Ids(memoryObjects[i].props), Ids(fileObjects[i].props))
              << c.moid;
        }
      }
    }
    std::vector<QsObject> all;
    ASSERT_EQ(SQLITE_OK, file.FindByClass(kNode, many, &all));
    // Four generated nodes, two dup and wide, which was added last and so stands at index 6.
    ASSERT_EQ(7u, all.size());
    EXPECT_EQ(many, Ids(all[6].props));
  }
  unlink(path.c_str());
  EXPECT_EQ(0, rmdir(dir));
}

// The busy flag of a full checkpoint of the log by db: 0 when every frame
// was folded back and the log emptied, 1 when a reader held it back.
int TruncatingCheckpointBusy(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  // Stays -1 when the statement cannot be prepared or gives no row, which matches neither value
  // the test expects.
  int busy = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &stmt,
                         nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    busy = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  return busy;
}

// The snapshots that readers keep between reads hold back another
// connection's checkpoint; once the idle readers let go, it goes through,
// and the next reads still see every commit.
TEST(QsdStoreFileTest, IdleReadersLetGoSoThatTheLogCanBeCheckpointed) {
  char dir[] = "/tmp/qsd_store_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string path = std::string(dir) + "/qs.db";
  {
    QsStore serving;
    ASSERT_EQ(SQLITE_OK, serving.Open(path));
    ASSERT_EQ(SQLITE_OK, serving.Generate(5));
    std::vector<QsObject> out;
    // A reader attaches its watch on the log only at the end of its first read. The second read is
    // thus the first whose transaction can be kept, and the third finds it still current.
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(SQLITE_OK, serving.FindByMoid("vtnode-000001", {}, &out));
    sqlite3* editor = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &editor));
    ASSERT_EQ(SQLITE_OK,
              sqlite3_exec(editor,
                           "INSERT INTO objects(moid, class, ord)"
                           " VALUES('late', 'Vt_O:Vt_Mo:Vt_Node', 9);",
                           nullptr, nullptr, nullptr));
    // The insert lies in the log behind the snapshot that the idle reader keeps, so the log cannot
    // be emptied. The editor has set no busy timeout and gets its answer at once.
    EXPECT_EQ(1, TruncatingCheckpointBusy(editor));
    serving.LetGoOfIdleReads();
    EXPECT_EQ(0, TruncatingCheckpointBusy(editor));
    // The reader has no transaction left and begins a new one, which must show the row although
    // the log it was written to has been emptied.
    ASSERT_EQ(SQLITE_OK, serving.FindByMoid("late", {}, &out));
    EXPECT_EQ(1u, out.size());
    // A commit after the log was emptied must be noticed just as one before it.
    ASSERT_EQ(SQLITE_OK,
              sqlite3_exec(editor, "DELETE FROM objects WHERE moid='late';",
                           nullptr, nullptr, nullptr));
    ASSERT_EQ(SQLITE_OK, serving.FindByMoid("late", {}, &out));
    EXPECT_TRUE(out.empty());
    sqlite3_close(editor);
  }
  unlink(path.c_str());
  EXPECT_EQ(0, rmdir(dir));
}

// A store file that another process holds in a read transaction of the
// rollback journal's mode cannot be switched to the write-ahead log (the
// switch waits out the busy timeout); it is then served as it is, not
// refused.
TEST(QsdStoreFileTest, FileHeldInTheJournalsModeIsStillOpenedAndRead) {
  char dir[] = "/tmp/qsd_store_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string path = std::string(dir) + "/qs.db";
  sqlite3* other = nullptr;
  // A new file starts in the rollback journal's mode. The BEGIN and SELECT at the end of the
  // script leave this connection in an open read transaction.
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &other));
  // The whole schema, so that opening the store has nothing to write.
  ASSERT_EQ(
      SQLITE_OK,
      sqlite3_exec(
          other,
          "CREATE TABLE objects(id INTEGER PRIMARY KEY,"
          " moid TEXT NOT NULL, class TEXT NOT NULL, ord INTEGER NOT NULL);"
          "CREATE INDEX objects_moid ON objects(moid, ord, id);"
          "CREATE INDEX objects_class ON objects(class, ord, id);"
          "CREATE TABLE props(object INTEGER NOT NULL REFERENCES"
          " objects(id) ON DELETE CASCADE, prop_id INTEGER NOT NULL,"
          " value TEXT NOT NULL, PRIMARY KEY(object, prop_id))"
          " WITHOUT ROWID;"
          "CREATE TABLE faults(target TEXT NOT NULL, kind TEXT NOT NULL,"
          " value TEXT NOT NULL DEFAULT '');"
          "CREATE INDEX faults_target ON faults(target);"
          "INSERT INTO objects(moid, class, ord)"
          " VALUES('held', 'Vt_O:Vt_Mo:Vt_Node', 1);"
          "BEGIN; SELECT COUNT(*) FROM objects;",
          nullptr, nullptr, nullptr));
  {
    QsStore store;
    ASSERT_EQ(SQLITE_OK, store.Open(path)) << store.LastError();
    std::vector<QsObject> out;
    // Two read transactions can hold the file together, so the lookup works beside the other
    // connection's.
    ASSERT_EQ(SQLITE_OK, store.FindByMoid("held", {}, &out));
    EXPECT_EQ(1u, out.size());
  }
  // Ended only after the store is gone, so the file was held during the store's whole life.
  sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  unlink(path.c_str());
  rmdir(dir);
}

// SQLite creates a missing file but not a missing directory, so this path cannot be opened even
// though Open creates databases.
TEST(QsdStoreFileTest, UnopenableFileIsReported) {
  QsStore store;
  EXPECT_NE(SQLITE_OK, store.Open("/nonexistent-dir-qsd/x/qs.db"));
  EXPECT_FALSE(store.LastError().empty());
}

}  // namespace
