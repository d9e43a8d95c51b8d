/*
 * Runs CVtRosterFileInfo::Write against real files and checks three results together: the bytes
 * left on disk, the return value and the trace records. The tests describe nodes as plain Rec
 * rows, turn them into a CVtRosterList through NodeList, and write into the fixture's temporary
 * directory or to a path chosen to fail. The trace recorder is shared by the tests, so it is
 * cleared before each one. The failure tests put known bytes in the target first, which shows
 * whether Write touched it.
 */
#include "roster/vtrosterfileinfo.h"

#include "mx/mxalloc_testing.h"
#include "platform/testenv.h"
#include "platform/testfile.h"
#include "trace/nmtrc_recorder.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace {

struct Rec {
  const char* oid;
  const char* attr1;
  const char* attr2;
  const char* attr3;
};

// Owns the records of a node list for one test.
class NodeList {
 public:
  explicit NodeList(const std::vector<Rec>& recs) {
    for (const Rec& r : recs) {
      list.AddTail(new (std::nothrow)
                       CVtRoster(r.oid, r.attr1, r.attr2, r.attr3));
    }
  }
  // Write leaves the records to its caller, so they are deleted here; a Write that freed them too
  // would cause a double delete.
  ~NodeList() {
    for (ListPosition pos = list.GetHeadPosition(); pos != nullptr;) {
      // GetNext moves pos on before it returns the record, so the loop no longer depends on the
      // record being deleted.
      delete list.GetNext(pos);
    }
  }
  CVtRosterList list{10};
};

class RosterFileInfo : public ::testing::Test {
 protected:
  void SetUp() override { TrcRecorderClear(); }
  vtplat::TempDir dir_;
};

struct BytesCase {
  const char* name;
  std::vector<Rec> recs;
  std::string bytes;
};

TEST_F(RosterFileInfo, WritesOneLinePerRecordInListOrderUnescaped) {
  // In the last case attr3 is CR LF, LF, CR, e, CR, CR LF. A pair counts once, which makes three
  // blanks, the e and two blanks.
  const std::vector<BytesCase> cases = {
      {"empty list", {}, ""},
      {"columns are attr1, attr3, attr2",
       {{"o1", "host-1", "17", "10.0.0.1"}, {"o2", "host-2", "0", "10.0.0.2"}},
       "\"host-1\",\"10.0.0.1\",17\r\n\"host-2\",\"10.0.0.2\",0\r\n"},
      {"quotes, commas and blanks stay as they are",
       {{"o", "a\"b,c", " 5 ", "x,\"y\""}},
       "\"a\"b,c\",\"x,\"y\"\", 5 \r\n"},
      {"empty values", {{"o", "", "", ""}}, "\"\",\"\",\r\n"},
      {"every line break is one blank, a CR LF pair too",
       {{"o", "a\nb\rc\r\nd", "\n1\r", "\r\n\n\re\r\r\n"}},
       "\"a b c d\",\"   e  \", 1 \r\n"},
  };
  for (const BytesCase& c : cases) {
    SCOPED_TRACE(c.name);
    NodeList nodes(c.recs);
    std::string path = dir_.File("report.csv");
    // The file starts with 41 bytes, so the empty list must bring it down to zero bytes, and a
    // shorter report must not keep the old tail.
    vtplat::WriteFileBytes(path,
                           "an older, longer report\r\nwith two lines\r\n");
    CVtRosterFileInfo info;
    EXPECT_TRUE(info.Write(path.c_str(), nodes.list));
    EXPECT_EQ(c.bytes, vtplat::ReadFileBytes(path));
  }
}

// Each line is what Format makes of the record's attributes, whatever
// their lengths, and the lines follow each other in list order.
TEST_F(RosterFileInfo, EveryLineIsTheFormattedRecord) {
  std::vector<std::string> values;
  for (size_t n : {0u, 1u, 2u, 15u, 16u, 17u, 31u, 40u, 255u, 600u, 5000u})
    values.push_back(std::string(n, static_cast<char>('a' + n % 26)));
  // The rows point into values, so values must be complete before this point: growing it later
  // could move its strings and leave the pointers dangling.
  std::vector<Rec> recs;
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string& a1 = values[i];
    // Shifting by 3 and 7 within the 11 values gives a record three different lengths. Record 0,
    // for example, has lengths 0, 15 and 40.
    const std::string& a2 = values[(i + 3) % values.size()];
    const std::string& a3 = values[(i + 7) % values.size()];
    recs.push_back({"o", a1.c_str(), a2.c_str(), a3.c_str()});
  }
  std::string expected;
  for (const Rec& r : recs) {
    CString line;
    line.Format("\"%s\",\"%s\",%s", r.attr1, r.attr3, r.attr2);
    expected += std::string(line) + "\r\n";
  }
  NodeList nodes(recs);
  std::string path = dir_.File("report.csv");
  CVtRosterFileInfo info;
  ASSERT_TRUE(info.Write(path.c_str(), nodes.list));
  EXPECT_EQ(expected, vtplat::ReadFileBytes(path));
}

// Every line is built before the file is opened: running out of memory at
// any allocation of the write leaves the earlier report as it was, and the
// first run with enough memory writes it whole.
TEST_F(RosterFileInfo, OutOfMemoryWhileBuildingLeavesTheEarlierReport) {
  std::vector<Rec> recs;
  for (int i = 0; i < 25; ++i)
    recs.push_back({"o", "host-000001", "17", "10.0.0.1"});
  NodeList nodes(recs);
  std::string path = dir_.File("report.csv");
  std::string whole;
  for (int i = 0; i < 25; ++i) whole += "\"host-000001\",\"10.0.0.1\",17\r\n";
  // Run k makes the k-th allocation fail. The loop has no upper bound and ends at the first run
  // that throws nothing.
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    // Restored for every k, so a run is judged only by what it did to the file itself.
    vtplat::WriteFileBytes(path, "previous\r\n");
    CVtRosterFileInfo info;
    MxAllocProbe probe;
    probe.FailNth(k);
    bool thrown = false;
    int rc = 0;
    try {
      rc = info.Write(path.c_str(), nodes.list);
    } catch (const CVtMemoryException&) {
      thrown = true;
    }
    if (thrown) {
      EXPECT_EQ("previous\r\n", vtplat::ReadFileBytes(path));
      continue;
    }
    EXPECT_TRUE(rc);
    EXPECT_EQ(whole, vtplat::ReadFileBytes(path));
    EXPECT_GT(k, 25);  // a line each at least
    break;
  }
}

// A node whose value holds a line break, a double quote or a comma gets a
// level-1 warning per such property naming the node, and nothing else does.
TEST_F(RosterFileInfo, WarnsOfValuesThatAReaderMayMisread) {
  NodeList nodes(
      {{"plain", "good", "1", "10.0.0.1"},
       {"b", "evil\"\r\n\"fake\",\"6.6.6.6\",1\r\n\"x", "2", "10.0.0.2"},
       {"c", "=HYPERLINK(\"http://x\")", "3,\"z\"", "1,2"},
       {"d", "a", "4", "line\nbreak"}});
  CVtRosterFileInfo info;
  std::string path = dir_.File("r.csv");
  ASSERT_TRUE(info.Write(path.c_str(), nodes.list));
  EXPECT_EQ(
      "\"good\",\"10.0.0.1\",1\r\n"
      "\"evil\" \"fake\",\"6.6.6.6\",1 \"x\",\"10.0.0.2\",2\r\n"
      "\"=HYPERLINK(\"http://x\")\",\"1,2\",3,\"z\"\r\n"
      "\"a\",\"line break\",4\r\n",
      vtplat::ReadFileBytes(path));
  const std::string pre = "WARNING: CVtRosterFileInfo::Write() node ";
  const std::string lineBreak =
      ": a line break in the value is written as a blank.";
  const std::string quote =
      ": the value holds a double quote or comma, written as it came; its "
      "line has more fields than the report's three.";
  std::vector<std::string> warnings;
  for (const TrcRecord& r : TrcRecords()) {
    // The called and end records are in the trace as well, so only texts starting with WARNING are
    // compared.
    if (r.text.rfind("WARNING", 0) == 0) {
      EXPECT_EQ(1u, r.level) << r.text;
      warnings.push_back(r.text);
    }
  }
  // Warnings come in list order, and within a node as attr1, attr2, attr3 rather than in column
  // order, as node c shows. For b, one value gives two warnings, the line break first. Node c's
  // attr1 holds several quotes but is reported once.
  EXPECT_EQ((std::vector<std::string>{
                pre + "b property 1500053" + lineBreak,
                pre + "b property 1500053" + quote,
                pre + "c property 1500053" + quote,
                pre + "c property 100020003" + quote,
                pre + "c property -1500055" + quote,
                pre + "d property -1500055" + lineBreak,
            }),
            warnings);
}

TEST_F(RosterFileInfo, TracesCalledAndEndOnSuccess) {
  NodeList nodes({{"o", "a", "1", "b"}});
  CVtRosterFileInfo info;
  ASSERT_TRUE(info.Write(dir_.File("r.csv").c_str(), nodes.list));
  // An exact count, so a warning raised for these plain values would fail the test too.
  ASSERT_EQ(2u, TrcRecords().size());
  const TrcRecord& first = TrcRecords()[0];
  EXPECT_EQ(4u, first.channel);
  EXPECT_EQ(2u, first.level);
  EXPECT_EQ(".\\vtrosterutil", first.file);
  EXPECT_EQ("CVtRosterFileInfo::Write() called", first.text);
  EXPECT_TRUE(TrcHas(2, "CVtRosterFileInfo::Write() end"));
}

TEST_F(RosterFileInfo, NullRecordFailsBeforeTheFileIsOpened) {
  NodeList nodes({{"o1", "a", "1", "b"}});
  // The null follows a good record, so a line has already been built when the failure is found,
  // and that line must not reach the file either.
  nodes.list.AddTail(static_cast<CVtRoster*>(nullptr));
  std::string path = dir_.File("report.csv");
  vtplat::WriteFileBytes(path, "previous\r\n");
  CVtRosterFileInfo info;
  EXPECT_FALSE(info.Write(path.c_str(), nodes.list));
  EXPECT_EQ("previous\r\n", vtplat::ReadFileBytes(path));
  EXPECT_TRUE(TrcHas(1, "ERROR: CVtRosterFileInfo::Write() Internal error."));
}

TEST_F(RosterFileInfo, UnwritableNamesFailWithTheErrnoInTheTrace) {
  struct ErrCase {
    std::string path;
    int ret;
  };
  const std::vector<ErrCase> cases = {
      {"", 2},
      {dir_.path(), 21},                         // EISDIR
      {dir_.File("no-such-dir/report.csv"), 2},  // ENOENT
      {"/dev/full", 28},                         // ENOSPC, seen at the flush
  };
  NodeList nodes({{"o", "a", "1", "b"}});
  for (const ErrCase& c : cases) {
    SCOPED_TRACE(c.path);
    // SetUp runs once for the whole test, so records of the previous path are dropped here before
    // the next is checked.
    TrcRecorderClear();
    CVtRosterFileInfo info;
    EXPECT_FALSE(info.Write(c.path.c_str(), nodes.list));
    EXPECT_TRUE(
        TrcHas(1, "ERROR: CVtRosterFileInfo::Write() Write Error. File[" +
                      c.path + "], ret[" + std::to_string(c.ret) + "]"));
    EXPECT_FALSE(TrcHas(2, "CVtRosterFileInfo::Write() end"));
  }
  // A failed write must not create the missing directory on its way.
  EXPECT_FALSE(vtplat::FileExists(dir_.File("no-such-dir")));
}

}  // namespace
