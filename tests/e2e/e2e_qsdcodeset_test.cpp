// vtqsd's code sets as clients of other ORBs meet them: one that sends no
// code set context reads the stored UTF-8 whole; one that negotiates
// ISO-8859-1 gets DATA_CONVERSION for exactly the calls whose text Latin-1
// lacks, and its connection goes on.
#include "tests/e2e/e2e_support.h"
#include "tests/giop/giopclient.h"
#include "tests/giop/scriptedpeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e2e {
namespace {

const char kNihon[] = "\xE6\x97\xA5\xE6\x9C\xAC";  // two kanji, UTF-8
const char kDataConversion[] = "IDL:omg.org/CORBA/DATA_CONVERSION:1.0";

class E2eQsdCodeSet : public ::testing::Test {
 protected:
  void SetUp() override {
    qsd_.Edit({"--add-node", "a",
               "--prop",     "1500053=good",
               "--prop",     "-1500055=10.0.0.1",
               "--prop",     "100020003=1",
               "--add-node", "jp",
               "--prop",     std::string("1500053=") + kNihon,
               "--prop",     "-1500055=10.0.0.2",
               "--prop",     "100020003=2",
               "--add-node", "e",
               "--prop",     "1500053=caf\xC3\xA9",
               "--prop",     "-1500055=10.0.0.3",
               "--prop",     "100020003=3",
               "--no-serve"});
    port_ = PortOf(qsd_.Start());
    ASSERT_NE(0, port_);
  }
  // Property 1500053 of an answered node query, "" if there is none.
  static std::string Name(const RawReply& r) {
    if (r.objects.empty()) return "";
    for (const auto& p : r.objects[0].props) {
      if (p.first == 1500053) return p.second;
    }
    return "";
  }

  Sandbox box_;
  Qsd qsd_{box_};
  int port_ = 0;
};

TEST_F(E2eQsdCodeSet, ClientThatNegotiatesNothingReadsEveryNodeAsUtf8) {
  RawGiopClient client(port_);
  RawReply list = client.Enumerate(0);
  ASSERT_EQ(1, list.messageType);
  ASSERT_EQ(0u, list.replyStatus) << list.exceptionId;
  std::vector<std::string> oids;
  for (const RawObject& o : list.objects) oids.push_back(o.moid);
  EXPECT_EQ((std::vector<std::string>{"a", "jp", "e"}), oids);

  const std::vector<std::pair<std::string, std::string>> nodes = {
      {"jp", kNihon}, {"a", "good"}, {"e", "caf\xC3\xA9"}};
  for (const auto& n : nodes) {
    SCOPED_TRACE(n.first);
    RawReply r = client.QueryNode(n.first, 0);
    ASSERT_EQ(1, r.messageType);
    ASSERT_EQ(0u, r.replyStatus) << r.exceptionId;
    EXPECT_EQ(n.second, Name(r));
  }
}

TEST_F(E2eQsdCodeSet, LatinOneClientGetsDataConversionOnlyWhereLatinOneLacks) {
  RawGiopClient client(port_);
  struct Call {
    const char* oid;
    std::string name;  // empty: DATA_CONVERSION
  } calls[] = {
      {"a", "good"}, {"jp", ""}, {"e", "caf\xE9"}, {"jp", ""}, {"a", "good"}};
  bool first = true;
  for (const Call& c : calls) {
    SCOPED_TRACE(c.oid);
    // The context comes with the connection's first request only, as
    // ORBs send it; it holds for the rest.
    RawReply r = client.QueryNode(c.oid, first ? kCodeSetLatin1 : 0);
    first = false;
    ASSERT_EQ(1, r.messageType);  // a Reply, never a MessageError
    if (c.name.empty()) {
      EXPECT_EQ(2u, r.replyStatus);
      EXPECT_EQ(kDataConversion, r.exceptionId);
    } else {
      ASSERT_EQ(0u, r.replyStatus) << r.exceptionId;
      EXPECT_EQ(c.name, Name(r));
    }
  }
  RawReply list = client.Enumerate(0);
  ASSERT_EQ(1, list.messageType);
  EXPECT_EQ(0u, list.replyStatus) << list.exceptionId;
  EXPECT_EQ(3u, list.objects.size());
}

TEST_F(E2eQsdCodeSet, IdentifierLatinOneLacksFailsTheEnumerationAlone) {
  qsd_.Stop();
  qsd_.Edit({"--add-node", kNihon, "--prop", "1500053=x", "--no-serve"});
  port_ = PortOf(qsd_.Start());
  RawGiopClient latin(port_);
  RawReply list = latin.Enumerate(kCodeSetLatin1);
  ASSERT_EQ(1, list.messageType);
  EXPECT_EQ(2u, list.replyStatus);
  EXPECT_EQ(kDataConversion, list.exceptionId);
  RawReply a = latin.QueryNode("a", 0);
  ASSERT_EQ(1, a.messageType);
  EXPECT_EQ(0u, a.replyStatus) << a.exceptionId;
  EXPECT_EQ("good", Name(a));

  RawGiopClient plain(port_);
  list = plain.Enumerate(0);
  ASSERT_EQ(0u, list.replyStatus) << list.exceptionId;
  ASSERT_EQ(4u, list.objects.size());
  EXPECT_EQ(kNihon, list.objects[3].moid);
}

}  // namespace
}  // namespace e2e
