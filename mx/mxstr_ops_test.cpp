// Search, extraction, in-place changes and buffer access of CString.
#include "mx/mxstr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "mx/mxalloc_testing.h"
#include "platform/mbstring.h"
#include "platform/testenv.h"

namespace {

// Runs a test body with the routines stepping by Shift_JIS characters, or
// by bytes.
class ShiftJis : public vtplat::ScopedCodeSet {
 public:
  // Declared as a local at the head of a test, so the code set applies to the searches that follow
  // it.
  ShiftJis() : ScopedCodeSet(vtplat::CodeSet::kShiftJis) {}
};

class SingleByte : public vtplat::ScopedCodeSet {
 public:
  SingleByte() : ScopedCodeSet(vtplat::CodeSet::kSingleByte) {}
};

TEST(CStringFind, ReturnsTheByteIndexOrMinusOne) {
  SingleByte cs;
  const CString s("a,b;c,d");
  EXPECT_EQ(s.Find(','), 1);
  EXPECT_EQ(s.Find('x'), -1);
  EXPECT_EQ(s.Find("c,"), 4);
  EXPECT_EQ(s.Find("zz"), -1);
  EXPECT_EQ(s.FindLast(','), 5);
  EXPECT_EQ(s.FindLast('x'), -1);
  // The ',' at 1 wins over the ';' at 3, although ';' comes first in the set.
  EXPECT_EQ(s.FindAnyOf(";,"), 1);
  EXPECT_EQ(s.FindAnyOf("xy"), -1);
  // The literal is split because 'c' and 'd' are hex digits and would otherwise be read as part of
  // the \xE9 escape.
  const CString high(
      "ab\xE9"
      "cd");
  EXPECT_EQ(high.Find('\xE9'), 2);  // a byte above 127 is not negative
  EXPECT_EQ(high.FindLast('\xE9'), 2);
}

TEST(CStringFind, NeverMatchesTheTrailByteOfADoubleByteCharacter) {
  ShiftJis cs;
  // 0x95 0x5C is one Shift_JIS character whose trail byte equals '\'.
  const CString s(
      "dir\x95\x5C"
      "file");
  // A search by bytes would report index 4, the second half of the character that starts at 3.
  EXPECT_EQ(s.Find('\\'), -1);
  EXPECT_EQ(s.FindLast('\\'), -1);
  const CString path(
      "a\\b\x95\x5C"
      "c");
  // The bytes are a, '\', b, 0x95, 0x5C: the real separator is at 1, while a search by bytes would
  // stop at 4 and cut the path inside a character.
  EXPECT_EQ(path.FindLast('\\'), 1);
  EXPECT_EQ(path.Left(path.FindLast('\\')), "a");
}

TEST(CStringExtract, ClampsEveryRange) {
  const CString abc("abc");
  struct Case {
    CString result;
    const char* expected;
  } cases[] = {
      {abc.Mid(5, 10), ""},  {abc.Mid(-2, 2), "ab"},
      {abc.Mid(1, 1), "b"},  {abc.Mid(1, 10), "bc"},
      {abc.Mid(3, 1), ""},   {abc.Mid(1, -1), ""},
      {abc.Mid(1), "bc"},    {abc.Mid(-5), "abc"},
      {abc.Mid(4), ""},      {abc.Mid(1, 0x7FFFFFFF), "bc"},
      {abc.Left(-1), ""},    {abc.Left(2), "ab"},
      {abc.Left(10), "abc"}, {abc.Right(10), "abc"},
      {abc.Right(1), "c"},   {abc.Right(-1), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, c.expected);
    // Extraction allocates for the clamped count, not for the requested one. Empty results have
    // capacity 0, as they use the shared empty string.
    EXPECT_EQ(c.result.GetHeader()->nCapacity, c.result.GetLength());
  }
}

TEST(CStringExtract, PrefixesBySetMembership) {
  SingleByte cs;
  const CString s("  12ab");
  EXPECT_EQ(s.PrefixIn(" "), "  ");
  EXPECT_EQ(s.PrefixIn("x"), "");
  EXPECT_EQ(s.PrefixNotIn("a"), "  12");
  // No 'z' occurs, so the prefix is the whole text.
  EXPECT_EQ(s.PrefixNotIn("z"), "  12ab");
}

TEST(CStringCase, ChangesOnlyThePrivateCopy) {
  CString a("MiXed 1");
  CString b(a);
  // b leaves the shared block here, so a is its sole owner again by the time ToLower changes it.
  b.ToUpper();
  EXPECT_EQ(b, "MIXED 1");
  EXPECT_EQ(a, "MiXed 1");
  a.ToLower();
  EXPECT_EQ(a, "mixed 1");
  CString empty;
  empty.ToUpper();
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(CStringTrim, RemovesBlankRunsAtEitherEnd) {
  SingleByte cs;
  struct Case {
    const char* text;
    const char* left;
    const char* right;
  } cases[] = {
      {"  ab c  ", "ab c  ", "  ab c"},
      {"\t\r\nx\n", "x\n", "\t\r\nx"},
      {"ab", "ab", "ab"},
      {"a  b", "a  b", "a  b"},
      {"   ", "", ""},
      {"", "", ""},
  };
  // Each side is trimmed on its own string, so a trim that also touched the other end would show.
  // The table covers tab and line-end characters, inner blanks that must stay, and text that is
  // all blank.
  for (const Case& c : cases) {
    CString left(c.text);
    left.TrimLeft();
    EXPECT_EQ(left, c.left) << c.text;
    CString right(c.text);
    right.TrimRight();
    EXPECT_EQ(right, c.right) << c.text;
  }
}

TEST(CStringTrim, AllBlankPrivateTextKeepsItsBlock) {
  SingleByte cs;
  CString s("    ");
  const char* block = s;
  // The blank run starts at 0, so the length becomes 0 while the block of 4 stays; the string does
  // not switch to the shared empty one.
  s.TrimRight();
  EXPECT_EQ(static_cast<const char*>(s), block);
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(s.GetHeader()->nCapacity, 4);

  CString t("abc");
  block = t;
  // Nothing to trim: the string keeps its block and its text.
  t.TrimLeft();
  EXPECT_EQ(static_cast<const char*>(t), block);
  EXPECT_EQ(t, "abc");
}

TEST(CStringBuffer, GetBufferGrowsAndKeepsTheText) {
  CString s("abc");
  char* p = s.GetBuffer(10);
  EXPECT_STREQ(p, "abc");
  EXPECT_EQ(s.GetLength(), 3);
  EXPECT_EQ(s.GetHeader()->nCapacity, 10);
  // Ten characters and a terminator fill the block exactly. The stored length is still 3 until
  // ReleaseBuffer measures the new text.
  std::strcpy(p, "abcdefghij");
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 10);
  s.GetBuffer(4);  // fits: same block
  EXPECT_EQ(s.GetHeader()->nCapacity, 10);
  // An explicit length cuts the text without measuring it; the terminator goes to index 2.
  s.ReleaseBuffer(2);
  EXPECT_EQ(s, "ab");
}

TEST(CStringBuffer, GetBufferOnASharedBlockMakesAPrivateOne) {
  CString a("abc");
  CString b(a);
  // A request for 0 never exceeds the capacity, so it is the sharing alone that forces the new
  // block. Writing through p is then invisible to a.
  char* p = b.GetBuffer(0);
  EXPECT_NE(p, static_cast<const char*>(a));
  p[0] = 'X';
  b.ReleaseBuffer();
  EXPECT_EQ(a, "abc");
  EXPECT_EQ(b, "Xbc");
}

TEST(CStringBuffer, ZeroLengthBufferCallsLeaveTheEmptyStringUntouched) {
  CString s;
  s.GetBuffer(0);
  s.ReleaseBuffer();
  s.SetBufferLength(0);
  s.PinBuffer();
  s.Shrink();
  s.TrimLeft();
  s.TrimRight();
  CString other;
  EXPECT_EQ(s.GetHeader(), other.GetHeader());
  // The header is shared by all empty strings, so a call that wrote a count or length here would
  // change them all.
  EXPECT_EQ(s.GetHeader()->nRefCount, -1);
  EXPECT_EQ(s.GetHeader()->nCapacity, 0);
}

TEST(CStringBuffer, SetBufferLengthAndShrink) {
  CString s("abcdef");
  char* p = s.SetBufferLength(20);
  // The length is 20 although the text has 6 characters: the caller is expected to fill the rest
  // or to set a shorter length, as ReleaseBuffer(3) does next.
  EXPECT_EQ(s.GetLength(), 20);
  EXPECT_EQ(p[20], '\0');
  s.ReleaseBuffer(3);
  EXPECT_EQ(s, "abc");
  s.Shrink();
  EXPECT_EQ(s.GetHeader()->nCapacity, 3);
  EXPECT_EQ(s, "abc");
  // Leaves a private block of capacity 3 with length 0. Shrink then drops it, and the string
  // returns to the shared empty header.
  s.ReleaseBuffer(0);
  s.Shrink();
  EXPECT_EQ(s.GetHeader(), CString().GetHeader());
}

TEST(CStringBuffer, PinBufferOnASharedBlockPinsAPrivateCopy) {
  CString a("abc");
  CString b(a);
  char* p = b.PinBuffer();
  EXPECT_NE(p, static_cast<const char*>(a));
  EXPECT_EQ(b.GetHeader()->nRefCount, -1);
  // Pinning took b off the shared block, so its count fell from 2 to 1 and a can go on sharing it.
  EXPECT_EQ(a.GetHeader()->nRefCount, 1);
}

}  // namespace
