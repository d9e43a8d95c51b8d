#include "roster/vtrosterfileinfo.h"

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
      list.AddTail(new (std::nothrow) CVtRoster(r.oid, r.attr1, r.attr2, r.attr3));
    }
  }
  ~NodeList() {
    for (ListPosition pos = list.GetHeadPosition(); pos != nullptr;) {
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
  const std::vector<BytesCase> cases = {
      {"empty list", {}, ""},
      {"columns are attr1, attr3, attr2",
       {{"o1", "host-1", "17", "10.0.0.1"}, {"o2", "host-2", "0", "10.0.0.2"}},
       "\"host-1\",\"10.0.0.1\",17\r\n\"host-2\",\"10.0.0.2\",0\r\n"},
      {"quotes, commas and blanks stay as they are",
       {{"o", "a\"b,c", " 5 ", "x,\"y\""}},
       "\"a\"b,c\",\"x,\"y\"\", 5 \r\n"},
      {"empty values", {{"o", "", "", ""}}, "\"\",\"\",\r\n"},
      {"a line feed inside a value becomes CR LF too",
       {{"o", "a\nb", "1", "c"}}, "\"a\r\nb\",\"c\",1\r\n"},
  };
  for (const BytesCase& c : cases) {
    SCOPED_TRACE(c.name);
    NodeList nodes(c.recs);
    std::string path = dir_.File("report.csv");
    vtplat::WriteFileBytes(path, "an older, longer report\r\nwith two lines\r\n");
    CVtRosterFileInfo info;
    EXPECT_TRUE(info.Write(path.c_str(), nodes.list));
    EXPECT_EQ(c.bytes, vtplat::ReadFileBytes(path));
  }
}

TEST_F(RosterFileInfo, TracesCalledAndEndOnSuccess) {
  NodeList nodes({{"o", "a", "1", "b"}});
  CVtRosterFileInfo info;
  ASSERT_TRUE(info.Write(dir_.File("r.csv").c_str(), nodes.list));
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
      {dir_.path(), 21},                       // EISDIR
      {dir_.File("no-such-dir/report.csv"), 2},  // ENOENT
      {"/dev/full", 28},                       // ENOSPC, seen at the flush
  };
  NodeList nodes({{"o", "a", "1", "b"}});
  for (const ErrCase& c : cases) {
    SCOPED_TRACE(c.path);
    TrcRecorderClear();
    CVtRosterFileInfo info;
    EXPECT_FALSE(info.Write(c.path.c_str(), nodes.list));
    EXPECT_TRUE(TrcHas(1, "ERROR: CVtRosterFileInfo::Write() Write Error. File[" +
                              c.path + "], ret[" + std::to_string(c.ret) + "]"));
    EXPECT_FALSE(TrcHas(2, "CVtRosterFileInfo::Write() end"));
  }
  EXPECT_FALSE(vtplat::FileExists(dir_.File("no-such-dir")));
}

}  // namespace
