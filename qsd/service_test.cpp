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

TEST_F(QsdServiceTest, RepeatedAndUnknownRequestedIdsAreAnsweredOnceOrNotAtAll) {
  const QsAnswer a = service.Answer(
      Node("vtnode-000001", {-1500055, 4711, -1500055, 1500053, -1500055}), {});
  ASSERT_EQ(1u, a.objects.size());
  ASSERT_EQ(2u, a.objects[0].props.size());
  EXPECT_EQ(-1500055, a.objects[0].props[0].id);
  EXPECT_EQ(1500053, a.objects[0].props[1].id);
}

TEST_F(QsdServiceTest, TooManyRequestedPropertiesGiveServiceErrorWithReason) {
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
  r.props.assign(kQsMaxRequestProps, 1500053);
  EXPECT_EQ(kQsSuccess, service.Answer(r, {}).result);
}

TEST_F(QsdServiceTest, FaultTargetsSelectTheirCalls) {
  ASSERT_EQ(SQLITE_OK, store.AddFault("vtnode-000001", "result", "-1"));
  ASSERT_EQ(SQLITE_OK, store.AddFault(kQsTargetAnyMoid, "delay", "1"));
  ASSERT_EQ(SQLITE_OK, store.AddFault(kQsTargetEnum, "system", "TRANSIENT"));
  std::string why;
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
  ASSERT_EQ(SQLITE_OK, store.AddFault("vtnode-000003", "drop-prop", "100020003"));
  std::string why;
  const QsRequest r = Node("vtnode-000003", {1500053, 100020003});
  const QsAnswer a = service.Answer(r, service.Faults(r, &why).edits);
  EXPECT_EQ(kQsNoHit, a.result);  // "no hit" that still carries the object
  ASSERT_EQ(1u, a.objects.size());
  ASSERT_EQ(1u, a.objects[0].props.size());
  EXPECT_EQ(1500053, a.objects[0].props[0].id);
}

}  // namespace
