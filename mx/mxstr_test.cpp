// Blocks, sharing, copy-on-write, pinning and concatenation of CString.
#include "mx/mxstr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "mx/mxalloc_testing.h"

namespace {

const CStringHeader* Header(const CString& s) { return s.GetHeader(); }
// The function-local static is built on the first call and lives on, so its header address is the
// reference that ExpectSharedEmpty compares with.
const CStringHeader* EmptyHeader() {
  static const CString empty;
  return empty.GetHeader();
}

// Compares the header's address as well as the text: a string of length 0 that still owns a block
// fails here.
void ExpectSharedEmpty(const CString& s) {
  EXPECT_EQ(Header(s), EmptyHeader());
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(static_cast<const char*>(s)[0], '\0');
}

TEST(CStringEmpty, NeverAllocatesAndNeverChangesTheSharedHeader) {
  MxAllocProbe probe;
  {
    // The strings live in an inner scope so that their destructors have run before the allocation
    // count and the shared header are checked. A copy or destructor that counted on that header
    // would leave nRefCount at something other than -1.
    CString a;
    CString b(a);
    CString c;
    c = a;
    c = b;
    CString fromNull(static_cast<const char*>(nullptr));
    CString fromEmptyText("");
    CString fromBytes("abc", 0);
    CString fromRepeat('x', 0);
    CString fromNegativeRepeat('x', -3);
    a.Empty();
    a += "";
    a += static_cast<const char*>(nullptr);
    CString sum = a + b;
    for (const CString* s : {&a, &b, &c, &fromNull, &fromEmptyText, &fromBytes,
                             &fromRepeat, &fromNegativeRepeat, &sum}) {
      ExpectSharedEmpty(*s);
    }
  }
  EXPECT_EQ(probe.Count(), 0);
  const CStringHeader* h = EmptyHeader();
  EXPECT_EQ(h->nRefCount, -1);
  EXPECT_EQ(h->nLength, 0);
  EXPECT_EQ(h->nCapacity, 0);
}

TEST(CStringEmpty, SmallPointerValuesAreIdentifiersNotText) {
  // All three values fit in the low 16 bits, 0xFFFF being the largest that does. The constructor
  // has to decide by the pointer's value alone, since reading through such an address would fault.
  for (uintptr_t value : {uintptr_t{1}, uintptr_t{5}, uintptr_t{0xFFFF}}) {
    CString s(reinterpret_cast<const char*>(value));
    ExpectSharedEmpty(s);
  }
}

TEST(CStringBlock, IsHeaderPlusExactlyTheCharactersAndTerminator) {
  MxAllocProbe probe;
  CString s("12345678");
  EXPECT_EQ(probe.Count(), 1);
  // For eight characters this is 12 + 8 + 1 = 21 bytes, with no rounding up and no spare room.
  EXPECT_EQ(probe.LastBytes(), sizeof(CStringHeader) + 8 + 1);
  EXPECT_EQ(sizeof(CStringHeader), 12u);
  EXPECT_EQ(Header(s)->nRefCount, 1);
  EXPECT_EQ(Header(s)->nLength, 8);
  EXPECT_EQ(Header(s)->nCapacity, 8);
  // Adding 1 to the header pointer moves it by the 12 header bytes, so the text starts right
  // behind the header.
  EXPECT_EQ(reinterpret_cast<const char*>(Header(s) + 1),
            static_cast<const char*>(s));
}

TEST(CStringConstruct, BytesKeepEmbeddedZerosAndRepeatFills) {
  CString bytes("a\0bc", 4);
  EXPECT_EQ(bytes.GetLength(), 4);
  // Comparing 5 bytes covers the 4 characters and the terminator behind them. A C-string
  // comparison would stop at the zero in position 1.
  EXPECT_EQ(std::memcmp(static_cast<const char*>(bytes), "a\0bc", 5), 0);
  CString repeat('z', 3);
  EXPECT_EQ(repeat, "zzz");
  EXPECT_EQ(Header(repeat)->nCapacity, 3);
}

TEST(CStringShare, CopyCostsNoAllocationAndCountsTheSharers) {
  CString a("shared text");
  MxAllocProbe probe;
  {
    CString b(a);
    CString c;
    c = b;
    EXPECT_EQ(static_cast<const char*>(b), static_cast<const char*>(a));
    EXPECT_EQ(static_cast<const char*>(c), static_cast<const char*>(a));
    // One count each for a, b and c. Leaving the scope destroys b and c and takes the count back
    // to 1.
    EXPECT_EQ(Header(a)->nRefCount, 3);
  }
  EXPECT_EQ(Header(a)->nRefCount, 1);
  EXPECT_EQ(probe.Count(), 0);
}

TEST(CStringShare, SwapExchangesTextsWithoutAllocatingOrCounting) {
  CString a("first text");
  CString shared("second");
  CString b(shared);
  CString empty;
  const CStringHeader* first = Header(a);
  const CStringHeader* second = Header(b);
  MxAllocProbe probe;
  // The two strings trade blocks, so the counts stay as they were: the block of "second" had
  // shared and b as holders and now has shared and a.
  a.Swap(b);
  EXPECT_STREQ(a, "second");
  EXPECT_STREQ(b, "first text");
  EXPECT_EQ(Header(a), second);
  EXPECT_EQ(Header(b), first);
  EXPECT_EQ(second->nRefCount, 2);  // a and shared
  EXPECT_EQ(first->nRefCount, 1);
  // The shared empty header changes hands like any other block, and still without an allocation.
  b.Swap(empty);
  ExpectSharedEmpty(b);
  EXPECT_STREQ(empty, "first text");
  EXPECT_EQ(probe.Count(), 0);
}

TEST(CStringShare, AppendToACopyLeavesTheOriginalAlone) {
  CString a("base");
  CString b;
  b = a;
  b += 'x';
  EXPECT_EQ(a, "base");
  EXPECT_EQ(b, "basex");
  EXPECT_EQ(Header(a)->nRefCount, 1);
  EXPECT_EQ(Header(b)->nRefCount, 1);
  // The new block holds exactly the 5 characters of "basex"; an append that has to reallocate adds
  // no slack.
  EXPECT_EQ(Header(b)->nCapacity, b.GetLength());
  EXPECT_NE(static_cast<const char*>(a), static_cast<const char*>(b));
}

TEST(CStringShare, SelfAndSharerAssignmentChangeNothing) {
  CString a("text");
  CString b(a);
  const char* block = a;
  CString& self = a;  // through a reference, as a self-assignment happens
  a = self;
  a = b;
  b = a;
  EXPECT_EQ(static_cast<const char*>(a), block);
  EXPECT_EQ(static_cast<const char*>(b), block);
  // Three assignments among holders of one block must balance. A missed release would show as 3 or
  // more, a release too many as 1 or less.
  EXPECT_EQ(Header(a)->nRefCount, 2);
}

TEST(CStringShare, AssigningTextToASharerGivesItAPrivateBlock) {
  CString a("first");
  CString b(a);
  b = "second";
  EXPECT_EQ(a, "first");
  EXPECT_EQ(b, "second");
  EXPECT_EQ(Header(a)->nRefCount, 1);
  EXPECT_EQ(Header(b)->nRefCount, 1);
}

TEST(CStringAssign, ShorterTextReusesAPrivateBlock) {
  CString s("a longer text");
  const char* block = s;
  s = "short";
  EXPECT_EQ(static_cast<const char*>(s), block);
  EXPECT_EQ(s, "short");
  // The capacity is still the 13 characters of "a longer text", although the length is now 5.
  EXPECT_EQ(Header(s)->nCapacity, 13);
  s = 'c';
  EXPECT_EQ(s, "c");
  EXPECT_EQ(static_cast<const char*>(s), block);
  // Null empties the text but keeps the private block, so the string does not go back to the
  // shared empty header here.
  s = static_cast<const char*>(nullptr);
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(static_cast<const char*>(s), block);
}

TEST(CStringPin, CopiesOfAPinnedStringCopyTheBytes) {
  CString pinned("pinned");
  pinned.PinBuffer();
  EXPECT_EQ(Header(pinned)->nRefCount, -1);
  CString copy(pinned);
  CString assigned;
  assigned = pinned;
  for (const CString* s : {&copy, &assigned}) {
    EXPECT_EQ(*s, "pinned");
    // The copies need blocks of their own because the char* from PinBuffer allows writing into the
    // pinned block, and a sharer would see such writes.
    EXPECT_NE(static_cast<const char*>(*s), static_cast<const char*>(pinned));
    EXPECT_EQ(Header(*s)->nRefCount, 1);
  }
  EXPECT_EQ(Header(pinned)->nRefCount, -1);
}

TEST(CStringPin, APinnedStringKeepsItsBlockForTextThatFits) {
  CString pinned("0123456789");
  char* block = pinned.PinBuffer();
  CString other("abc");
  // The three characters fit the capacity of 10, so the bytes go into the pinned block and other
  // keeps a count of 1.
  pinned = other;  // copied, not shared
  EXPECT_EQ(static_cast<const char*>(pinned), block);
  EXPECT_EQ(pinned, "abc");
  EXPECT_EQ(Header(pinned)->nRefCount, -1);
  EXPECT_EQ(Header(other)->nRefCount, 1);

  // These 22 characters exceed the capacity of 10. The string moves to a new block and the pin
  // does not move with it, so the earlier block pointer no longer belongs to this string.
  pinned = "a text longer than ten";
  EXPECT_EQ(pinned, "a text longer than ten");
  EXPECT_EQ(Header(pinned)->nRefCount, 1);  // a new, shareable block
  CString share(pinned);
  EXPECT_EQ(static_cast<const char*>(share), static_cast<const char*>(pinned));
}

TEST(CStringPin, UnpinMakesTheBlockShareableAgain) {
  CString s("abc");
  s.PinBuffer();
  s.UnpinBuffer();
  EXPECT_EQ(Header(s)->nRefCount, 1);
  CString copy(s);
  EXPECT_EQ(static_cast<const char*>(copy), static_cast<const char*>(s));
  EXPECT_EQ(Header(s)->nRefCount, 2);
}

TEST(CStringPin, UnpinOnASharedBlockLeavesTheSharersCount) {
  CString a("abc");
  CString b(a);
  a.UnpinBuffer();
  EXPECT_EQ(Header(a)->nRefCount, 2);
  CString empty;
  // The shared empty header carries -1 just as a pinned block does, so UnpinBuffer has to tell
  // them apart; setting this one to 1 would make it look like an ordinary private block.
  empty.UnpinBuffer();
  EXPECT_EQ(Header(empty)->nRefCount, -1);
}

TEST(CStringEmptyOp, PinnedKeepsItsBlockSharedLeavesTheOthers) {
  CString pinned("text");
  char* block = pinned.PinBuffer();
  pinned.Empty();
  EXPECT_EQ(static_cast<const char*>(pinned), block);
  EXPECT_EQ(pinned.GetLength(), 0);
  EXPECT_EQ(Header(pinned)->nRefCount, -1);

  CString a("shared");
  CString b(a);
  // Emptying a sharer only drops its hold, from 2 to 1, and moves it to the shared empty header,
  // while the pinned string above kept its block.
  b.Empty();
  ExpectSharedEmpty(b);
  EXPECT_EQ(a, "shared");
  EXPECT_EQ(Header(a)->nRefCount, 1);
}

TEST(CStringConcat, OperatorsJoinInWrittenOrderIntoExactBlocks) {
  const CString ab("ab");
  const CString cd("cd");
  struct Case {
    CString result;
    const char* expected;
  } cases[] = {
      {ab + cd, "abcd"},
      {ab + "xy", "abxy"},
      {"xy" + ab, "xyab"},
      {ab + 'z', "abz"},
      {'z' + ab, "zab"},
      {ab + static_cast<const char*>(nullptr), "ab"},
      {static_cast<const char*>(nullptr) + ab, "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, c.expected);
    EXPECT_EQ(c.result.GetHeader()->nCapacity, c.result.GetLength());
    // A count of 1 also holds where one operand is null: the result is a block of its own, not a
    // share of ab, which would read 2.
    EXPECT_EQ(c.result.GetHeader()->nRefCount, 1);
  }
  EXPECT_EQ(Header(ab)->nRefCount, 1);
}

TEST(CStringAppend, FillsSpareRoomInPlaceAndMayAppendItsOwnText) {
  CString s("abc");
  s.GetBuffer(16);
  s.ReleaseBuffer();
  const char* block = s;
  // Source and destination are the same block. The lengths 6 and then 9 stay within the 16
  // characters asked for, so the block must not move.
  s += s;
  EXPECT_EQ(s, "abcabc");
  EXPECT_EQ(static_cast<const char*>(s), block);
  s += static_cast<const char*>(s) + 3;  // "abc" from inside the block
  EXPECT_EQ(s, "abcabcabc");

  CString exact("xyz");
  exact += exact;  // no room: a new block, the old one released after
  EXPECT_EQ(exact, "xyzxyz");
  // Offset 4 of "xyzxyz" is "yz", giving 8 characters in a block that was full at 6. The source
  // lies in the old block, so that block must outlive the copy.
  exact += static_cast<const char*>(exact) + 4;
  EXPECT_EQ(exact, "xyzxyzyz");
  EXPECT_EQ(Header(exact)->nCapacity, 8);
}

TEST(CStringAppend, OnAPinnedStringThatOverflowsGivesAShareableBlock) {
  CString s("ab");
  s.PinBuffer();
  // The pinned block has room for 2 characters and 4 are needed, so the text moves to an unpinned
  // block with count 1.
  s += "cd";
  EXPECT_EQ(s, "abcd");
  EXPECT_EQ(Header(s)->nRefCount, 1);
}

TEST(CStringSetAt, UnsharesFirst) {
  CString a("abc");
  CString b(a);
  b.SetAt(1, 'X');
  EXPECT_EQ(a, "abc");
  EXPECT_EQ(b, "aXc");
}

}  // namespace
