/*
 * Checks that a record keeps its own strings, whether copied or taken over, and that creating and
 * deleting it on the heap behaves as its callers need. A probe on the foundation heap counts
 * allocations or makes them fail.
 */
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
  // SetAt changes a text in place, so a text shared with the record must be parted first.
  a2.SetAt(0, 'X');
  a3 += "!";
  EXPECT_STREQ("host-1", rec.GetAttr1());
  EXPECT_STREQ("42", rec.GetAttr2());
  EXPECT_STREQ("10.0.0.1", rec.GetAttr3());
}

TEST(RosterRecord, TakingOverLeavesTheCallersStringsEmptyAndAllocatesNothing) {
  CString oid("vtnode-2"), a1("host-2"), a2("7"), a3("10.0.0.2");
  // Noted before the takeover: the checks below compare addresses, not characters, to show that no
  // text was copied.
  const char* texts[] = {oid, a1, a2, a3};
  MxAllocProbe probe;
  CVtRoster rec(CVtRoster::TakeOver(), oid, a1, a2, a3);
  EXPECT_EQ(probe.Count(), 0);
  // The very texts, in their order, and no longer the caller's.
  EXPECT_EQ(texts[0], static_cast<const char*>(rec.GetOid()));
  EXPECT_EQ(texts[1], static_cast<const char*>(rec.GetAttr1()));
  EXPECT_EQ(texts[2], static_cast<const char*>(rec.GetAttr2()));
  EXPECT_EQ(texts[3], static_cast<const char*>(rec.GetAttr3()));
  for (const CString* s : {&oid, &a1, &a2, &a3}) EXPECT_TRUE(s->IsEmpty());
  a1 = "changed";
  EXPECT_STREQ("host-2", rec.GetAttr1());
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
    // The strings exist before the probe, so the refusal meets the record's own block; on null,
    // new skips the constructor.
    MxAllocProbe refuseEverything;
    refuseEverything.FailFrom(1);
    rec = new (std::nothrow) CVtRoster(oid, a, a, a);
  }
  EXPECT_EQ(nullptr, rec);
}

}  // namespace
