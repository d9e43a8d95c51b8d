/*
 * Checks the fake directly, with no client session: answers per identifier, the fault count and
 * the exceptions raised. Moid makes one GetMo_Moid call and leaves the returned lists in an Out,
 * which releases them at the end of its scope. Each test that scripts answers builds its own fake,
 * so no script or record carries over.
 */
#include "fwlib/fakevtqs.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

// The destructor also runs when a failed ASSERT returns early from the test.
struct Out {
  VtFwqs::VtObjectList* objects = nullptr;
  VtFwqs::VtErrorInfoList* errors = nullptr;
  ~Out() {
    om_delete(objects);
    om_delete(errors);
  }
};

// Needs a fresh Out for each call, since Reply overwrites the pointers without releasing what they
// held.
CORBA::Long Moid(FakeVtqs& fake, const char* moid, Out& out) {
  VtFwqs::VtPropertyList props;
  return fake.GetMo_Moid("", moid, props, out.objects, out.errors, nullptr);
}

TEST(FakeVtqsTest, AnswersPerIdentifierWithDefault) {
  FakeVtqs fake;
  fake.SetNodeAnswer("a", FakeVtqs::Found("a", "1", "2", "3"));
  fake.SetNodeAnswer("f", FakeVtqs::Failed(-3, 4, 5, 6));
  FakeVtqs::Answer nulls;
  nulls.nullObjects = true;
  nulls.nullErrors = true;
  fake.SetNodeAnswer("z", nulls);
  {
    Out out;
    EXPECT_EQ(0, Moid(fake, "a", out));
    ASSERT_NE(nullptr, out.objects);
    ASSERT_EQ(1u, out.objects->length());
    const VtFwqs::VtObject& o = (*out.objects)[0];
    EXPECT_STREQ("a", o.strMoid);
    ASSERT_EQ(3u, o.props.length());
    EXPECT_EQ(-1500055, o.props[2].lPropId);
    EXPECT_STREQ("3", o.props[2].strValue);
  }
  {
    Out out;
    EXPECT_EQ(-3, Moid(fake, "f", out));
    ASSERT_NE(nullptr, out.errors);
    // Failed was given code 4, detail 5 and extra 6, so 5 shows the fields are not swapped.
    EXPECT_EQ(5u, (*out.errors)[0].ulDetail);
  }
  {
    Out out;
    EXPECT_EQ(0, Moid(fake, "z", out));
    EXPECT_EQ(nullptr, out.objects);
    EXPECT_EQ(nullptr, out.errors);
  }
  {
    Out out;
    EXPECT_EQ(1, Moid(fake, "unscripted", out));  // the initial default
    ASSERT_NE(nullptr, out.objects);
    EXPECT_EQ(0u, out.objects->length());
  }
  // Calls are kept in the order made, so index 1 is the query for "f".
  ASSERT_EQ(4u, fake.Calls().size());
  EXPECT_EQ("f", fake.Calls()[1].moid);
  EXPECT_TRUE(fake.Calls()[1].objectsNulled);
}

TEST(FakeVtqsTest, FaultsAfterTheGivenNumberOfCalls) {
  FakeVtqs fake;
  fake.SetDefaultNodeAnswer(FakeVtqs::Found("x", "", "", ""));
  fake.FaultAfter(2, FakeVtqs::Raise::kTimeout, 8);
  Out a, b, c;
  EXPECT_EQ(0, Moid(fake, "x", a));
  EXPECT_EQ(0, Moid(fake, "x", b));
  // A catch block is used because the minor code is checked as well as the type; FAIL is reached
  // only if nothing was thrown.
  try {
    Moid(fake, "x", c);
    FAIL();
  } catch (const CORBA::TIMEOUT& e) {
    EXPECT_EQ(8u, e.minor());
  }
  EXPECT_EQ(nullptr, c.objects);  // a raising call hands nothing back
}

TEST(FakeVtqsTest, RaisesEachKind) {
  // RaiseNow is static, so no fake or script is needed.
  EXPECT_THROW(FakeVtqs::RaiseNow(FakeVtqs::Raise::kCommFailure, 0),
               CORBA::COMM_FAILURE);
  EXPECT_THROW(FakeVtqs::RaiseNow(FakeVtqs::Raise::kObjectNotExist, 0),
               CORBA::OBJECT_NOT_EXIST);
  EXPECT_THROW(FakeVtqs::RaiseNow(FakeVtqs::Raise::kRefused, 0),
               VtFwqs::VtQSRefused);
  EXPECT_THROW(FakeVtqs::RaiseNow(FakeVtqs::Raise::kOther, 0),
               std::runtime_error);
  EXPECT_THROW(FakeVtqs::RaiseNow(FakeVtqs::Raise::kOutOfMemory, 0),
               std::bad_alloc);
  EXPECT_NO_THROW(FakeVtqs::RaiseNow(FakeVtqs::Raise::kNone, 0));
}

}  // namespace
