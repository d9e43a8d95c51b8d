/*
 * Runs the query service against a small in-memory store of three generated nodes and checks its
 * answers and fault plans. Each test starts from a fresh store, adds the fault rows or extra
 * objects it needs, and asks through requests built by the fixture. Fault rows take effect only
 * when a plan's edits are handed to Answer or when FaultsAndAnswer does both steps; an empty edit
 * list gives the plain answer. The last test holds the one-read path against the two-read path.
 */
#include "qsd/service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

const char kNode[] = "Vt_O:Vt_Mo:Vt_Node";

class QsdServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SQLITE_OK, store.Open(""));
    // The nodes are vtnode-000001 to vtnode-000003, which the identifiers in the tests rely on.
    ASSERT_EQ(SQLITE_OK, store.Generate(3));
  }
  QsRequest Node(const std::string& moid, std::vector<int32_t> props) {
    QsRequest r;
    r.key = moid;
    r.props = std::move(props);
    return r;
  }
  QsRequest Enum(const std::string& cls) {
    QsRequest r;
    r.enumerate = true;
    r.key = cls;
    return r;
  }
  // Declared before service, which keeps a bare pointer to it: members are destroyed in reverse
  // order, so the store outlives the service.
  QsStore store;
  QsService service{&store};
};

TEST_F(QsdServiceTest, FoundIsSuccessMissingIsNoHitWithEmptyLists) {
  QsAnswer a = service.Answer(Node("vtnode-000002", {1500053}), {});
  EXPECT_EQ(kQsSuccess, a.result);
  ASSERT_EQ(1u, a.objects.size());
  EXPECT_EQ("host-000002", a.objects[0].props.at(0).value);
  a = service.Answer(Node("vtnode-000009", {1500053}), {});
  EXPECT_EQ(kQsNoHit, a.result);
  EXPECT_TRUE(a.objects.empty());
  EXPECT_TRUE(a.errors.empty());
  a = service.Answer(Enum("Vt_O:Vt_Nothing"), {});
  EXPECT_EQ(kQsNoHit, a.result);
  EXPECT_EQ(3u, service.Answer(Enum(kNode), {}).objects.size());
}

TEST_F(QsdServiceTest,
       RepeatedAndUnknownRequestedIdsAreAnsweredOnceOrNotAtAll) {
  // Five entries are sent and two answered: -1500055 keeps its first place ahead of 1500053, its
  // repeats fall away, and 4711, which no sample node has, leaves nothing behind.
  const QsAnswer a = service.Answer(
      Node("vtnode-000001", {-1500055, 4711, -1500055, 1500053, -1500055}), {});
  ASSERT_EQ(1u, a.objects.size());
  ASSERT_EQ(2u, a.objects[0].props.size());
  EXPECT_EQ(-1500055, a.objects[0].props[0].id);
  EXPECT_EQ(1500053, a.objects[0].props[1].id);
}

TEST_F(QsdServiceTest, TooManyRequestedPropertiesGiveServiceErrorWithReason) {
  // Covers both forms of an oversized request: first one entry too many in props itself, then (n =
  // 0) an empty props with only oversize set. Either way the error's detail carries the number of
  // entries asked for.
  for (size_t n : {kQsMaxRequestProps + 1, size_t{0}}) {
    QsRequest r = Node("vtnode-000001", {});
    if (n != 0) r.props.assign(n, 1500053);
    else r.oversize = 20000000;
    const QsAnswer a = service.Answer(r, {});
    EXPECT_EQ(kQsServiceError, a.result);
    EXPECT_TRUE(a.objects.empty());
    ASSERT_EQ(1u, a.errors.size());
    EXPECT_EQ(kQsErrTooManyProps, a.errors[0].code);
    EXPECT_EQ(n != 0 ? n : 20000000u, a.errors[0].detail);
  }
  QsRequest r = Node("vtnode-000001", {});
  // The limit itself is accepted. The refused list above also repeats a single id, so entries are
  // counted as sent, before repeats are removed.
  r.props.assign(kQsMaxRequestProps, 1500053);
  EXPECT_EQ(kQsSuccess, service.Answer(r, {}).result);
}

TEST_F(QsdServiceTest, FaultTargetsSelectTheirCalls) {
  ASSERT_EQ(SQLITE_OK, store.AddFault("vtnode-000001", "result", "-1"));
  ASSERT_EQ(SQLITE_OK, store.AddFault(kQsTargetAnyMoid, "delay", "1"));
  ASSERT_EQ(SQLITE_OK, store.AddFault(kQsTargetEnum, "system", "TRANSIENT"));
  std::string why;
  // Node 1 matches its own row and the any-moid row, hence one edit and one delay; node 2 below
  // matches only the latter.
  QsFaultPlan p = service.Faults(Node("vtnode-000001", {}), &why);
  EXPECT_TRUE(why.empty());
  EXPECT_EQ(1u, p.delaysMs.size());
  EXPECT_EQ(1u, p.edits.size());
  EXPECT_FALSE(p.raises);
  p = service.Faults(Node("vtnode-000002", {}), &why);
  EXPECT_EQ(1u, p.delaysMs.size());
  EXPECT_TRUE(p.edits.empty());
  p = service.Faults(Enum(kNode), &why);
  EXPECT_TRUE(p.delaysMs.empty());
  EXPECT_TRUE(p.raises);
  // The enumeration target is not an identifier a node query can hit.
  p = service.Faults(Node(kQsTargetEnum, {}), &why);
  EXPECT_FALSE(p.raises);
}

TEST_F(QsdServiceTest, EditsBendTheNormalAnswer) {
  ASSERT_EQ(SQLITE_OK, store.AddFault("vtnode-000003", "result", "1"));
  ASSERT_EQ(SQLITE_OK,
            store.AddFault("vtnode-000003", "drop-prop", "100020003"));
  std::string why;
  const QsRequest r = Node("vtnode-000003", {1500053, 100020003});
  const QsAnswer a = service.Answer(r, service.Faults(r, &why).edits);
  EXPECT_EQ(kQsNoHit, a.result);  // "no hit" that still carries the object
  ASSERT_EQ(1u, a.objects.size());
  ASSERT_EQ(1u, a.objects[0].props.size());
  EXPECT_EQ(1500053, a.objects[0].props[0].id);
}

// Compares objects and properties in order, but of the errors only their number. The sizes are
// checked before the loops, which index both sides with one counter.
bool SameAnswer(const QsAnswer& a, const QsAnswer& b) {
  if (a.result != b.result || a.objects.size() != b.objects.size() ||
      a.errors.size() != b.errors.size())
    return false;
  for (size_t i = 0; i < a.objects.size(); ++i) {
    const QsObject& x = a.objects[i];
    const QsObject& y = b.objects[i];
    if (x.moid != y.moid || x.cls != y.cls || x.props.size() != y.props.size())
      return false;
    for (size_t k = 0; k < x.props.size(); ++k)
      if (x.props[k].id != y.props[k].id ||
          x.props[k].value != y.props[k].value)
        return false;
  }
  return true;
}

TEST_F(QsdServiceTest, OneReadForFaultsAndAnswerGivesWhatTwoReadsGive) {
  ASSERT_EQ(SQLITE_OK, store.AddFault("vtnode-000001", "result", "-3"));
  ASSERT_EQ(SQLITE_OK, store.AddFault("vtnode-000001", "extra-prop", "7=x"));
  ASSERT_EQ(SQLITE_OK, store.AddFault("vtnode-000002", "system", "TRANSIENT"));
  ASSERT_EQ(SQLITE_OK,
            store.AddFault(kQsTargetAnyMoid, "drop-prop", "1500053"));
  // Identifiers need not be unique: this one names two objects, so both paths have to handle a
  // list of more than one.
  ASSERT_EQ(SQLITE_OK, store.AddNode("dup", kNode, {{1500053, "a"}}));
  ASSERT_EQ(SQLITE_OK, store.AddNode("dup", kNode, {{100020003, "b"}}));
  const QsRequest nodes[] = {
      Node("vtnode-000001", {1500053, -1500055}),
      Node("vtnode-000002", {1500053}),
      Node("vtnode-000003", {-1500055, 1500053, -1500055}),
      Node("dup", {100020003, 1500053}),
      Node("nope", {1500053}),
      Node(std::string(kQsMaxMoidLength + 1, 'v'), {1500053}),
      Node(kQsTargetEnum, {}),
  };
  // Each of these takes the one-read path, even where no object is found or the identifier is one
  // byte past the limit.
  for (const QsRequest& r : nodes) {
    QsFaultPlan plan;
    QsAnswer answer;
    ASSERT_TRUE(service.FaultsAndAnswer(r, &plan, &answer)) << r.key.size();
    std::string why;
    const QsFaultPlan want = service.Faults(r, &why);
    EXPECT_EQ(want.raises, plan.raises) << r.key;
    EXPECT_EQ(want.edits.size(), plan.edits.size()) << r.key;
    EXPECT_TRUE(SameAnswer(service.Answer(r, want.edits), answer)) << r.key;
  }
  // The enumeration and an oversized request take the two reads.
  QsFaultPlan plan;
  QsAnswer answer;
  EXPECT_FALSE(service.FaultsAndAnswer(Enum(kNode), &plan, &answer));
  QsRequest big = Node("vtnode-000001", {});
  // props is empty here, so oversize alone has to turn the request away.
  big.oversize = kQsMaxRequestProps + 1;
  EXPECT_FALSE(service.FaultsAndAnswer(big, &plan, &answer));
}

}  // namespace
