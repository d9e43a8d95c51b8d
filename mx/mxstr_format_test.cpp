// CString::Format: one block of the exact length, and output that always
// matches the C library's, however long it is.
#include "mx/mxstr.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "mx/mxalloc_testing.h"
#include "mx/mxformat_testing.h"

namespace {

TEST(CStringFormat, TraceLineIntoAnEmptyStringTakesOneBlockOfItsLength) {
  CString s;
  MxAllocProbe probe;
  s.Format("%s(%u)", "12345678", 51u);
  EXPECT_EQ(probe.Count(), 1);
  EXPECT_EQ(s, "12345678(51)");
  EXPECT_EQ(s.GetLength(), 12);
  EXPECT_EQ(s.GetHeader()->nCapacity, 12);
}

TEST(CStringFormat, ReusesAPrivateBlockThatHoldsTheOutput) {
  CString s;
  s.Format("%d", 1);
  MxAllocProbe probe;
  s.Format("%d-%d", 2, 3);
  EXPECT_EQ(s, "2-3");
  EXPECT_EQ(probe.Count(), 1);  // 3 bytes do not fit the 1: one new block
  EXPECT_EQ(s.GetHeader()->nCapacity, 3);
  s.Format("%d", 4);
  EXPECT_EQ(probe.Count(), 1);  // 1 fits the 3: no new block
  EXPECT_EQ(s, "4");
  EXPECT_EQ(s.GetHeader()->nCapacity, 3);
}

TEST(CStringFormat, LeavesASharedBlockToItsOtherOwners) {
  CString a("original");
  CString b(a);
  b.Format("%s!", "changed");
  EXPECT_EQ(a, "original");
  EXPECT_EQ(b, "changed!");
  EXPECT_EQ(a.GetHeader()->nRefCount, 1);
}

// Outputs of every kind and length, beyond the stack's 512 bytes too: the
// text is the C library's, in a block that holds it, never written past
// (an AddressSanitizer build checks the last point).
TEST(CStringFormat, OutputOfEveryKindAndLengthIsTheCLibrarys) {
  const std::string longText(700, 'q');
  const char* volatile nullText = nullptr;  // not a constant the compiler sees
  struct Case {
    CString formatted;
    std::string expected;
  };
  auto make = [](const char* format, auto... args) {
    CString s;
    s.Format(format, args...);
    return s;
  };
  Case cases[] = {
      {make("%f", 1e300), ReferenceFormat("%f", 1e300)},
      {make("%f", -DBL_MAX), ReferenceFormat("%f", -DBL_MAX)},
      {make("%.300f", 1.0), ReferenceFormat("%.300f", 1.0)},
      {make("%Lf", 1e4000L), ReferenceFormat("%Lf", 1e4000L)},
      {make("%E|%a|%A", 1e-300, 1.0, 2.0),
       ReferenceFormat("%E|%a|%A", 1e-300, 1.0, 2.0)},
      {make("%lld|%llx|%#llo", LLONG_MIN, ULLONG_MAX, ULLONG_MAX),
       ReferenceFormat("%lld|%llx|%#llo", LLONG_MIN, ULLONG_MAX, ULLONG_MAX)},
      {make("%#x|%#X|%#o", 0xABCDu, 0xABCDu, 8u),
       ReferenceFormat("%#x|%#X|%#o", 0xABCDu, 0xABCDu, 8u)},
      {make("%-300s|", "ab"), ReferenceFormat("%-300s|", "ab")},
      {make("%.500s", longText.c_str()),
       ReferenceFormat("%.500s", longText.c_str())},
      {make("%600.2s", longText.c_str()),
       ReferenceFormat("%600.2s", longText.c_str())},
      {make("%s", nullText), ReferenceFormat("%s", nullText)},
      {make("%*d", -40, 5), ReferenceFormat("%*d", -40, 5)},
      {make("%.*d", 90, 5), ReferenceFormat("%.*d", 90, 5)},
      {make("%zu|%p", SIZE_MAX, static_cast<const void*>(&longText)),
       ReferenceFormat("%zu|%p", SIZE_MAX,
                       static_cast<const void*>(&longText))},
      {make("%5%|%c", 'x'), ReferenceFormat("%5%|%c", 'x')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(static_cast<const char*>(c.formatted)), c.expected);
    EXPECT_EQ(c.formatted.GetLength(), static_cast<int>(c.expected.size()));
    EXPECT_GE(c.formatted.GetHeader()->nCapacity, c.formatted.GetLength());
  }
}

TEST(CStringFormat, OutputLongerThanTheStackTakesOneBlockOfItsLength) {
  for (const char* format : {"%f", "%.300f"}) {  // 308 and 602 bytes
    SCOPED_TRACE(format);
    CString s("before");
    MxAllocProbe probe;
    s.Format(format, 1e300);
    EXPECT_EQ(probe.Count(), 1);
    EXPECT_EQ(std::string(static_cast<const char*>(s)),
              ReferenceFormat(format, 1e300));
    EXPECT_EQ(s.GetHeader()->nCapacity, s.GetLength());
  }
}

TEST(CStringFormat, EmptyOutputKeepsTheEmptyString) {
  CString s;
  s.Format("%s", "");
  EXPECT_EQ(s.GetLength(), 0);
  CString t;
  std::string format;  // an empty format, built at run time
  t.Format(format.c_str(), 0);
  EXPECT_EQ(t.GetHeader(), CString().GetHeader());
}

}  // namespace
