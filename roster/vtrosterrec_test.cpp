#include "roster/vtrosterrec.h"

#include "mx/mxalloc.h"
#include "mx/mxalloc_testing.h"

#include <gtest/gtest.h>

#include <new>

namespace {

TEST(RosterRecord, AccessorsReturnTheirOwnFieldAndOutliveTheCallersStrings) {
  CString oid("vtnode-1"), a1("host-1"), a2("42"), a3("10.0.0.1");
  CVtRoster rec(oid, a1, a2, a3);
  // The caller's strings change after construction: the record must not.
  a1 = "changed";
  a2.SetAt(0, 'X');
  a3 += "!";
  EXPECT_STREQ("host-1", rec.GetAttr1());
  EXPECT_STREQ("42", rec.GetAttr2());
  EXPECT_STREQ("10.0.0.1", rec.GetAttr3());
}

TEST(RosterRecord, DeletedThroughTheBaseClassPointer) {
  CString oid("o"), a("a");
  CVtRoster* rec = new (std::nothrow) CVtRoster(oid, a, a, a);
  ASSERT_NE(nullptr, rec);
  CObject* base = rec;
  delete base;  // must reach ~CVtRoster (the sanitizer build sees a leak)
}

TEST(RosterRecord, FailedAllocationGivesNullInsteadOfThrowing) {
  CString oid("o"), a("a");
  CVtRoster* rec;
  {
    MxAllocProbe refuseEverything;
    refuseEverything.FailFrom(1);
    rec = new (std::nothrow) CVtRoster(oid, a, a, a);
  }
  EXPECT_EQ(nullptr, rec);
}

}  // namespace
