// CString::Format: the length estimate and output that always matches the
// C library's, however far the estimate falls short.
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

int Estimate(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = CString::EstimateFormatLength(format, args);
  va_end(args);
  return n;
}


TEST(CStringFormatEstimate, WorkedEstimatesOfTheSystemsFormats) {
  EXPECT_EQ(Estimate("%s(%u)", "12345678", 51u), 42);
  EXPECT_EQ(Estimate("%-18s: ", "123456789012"), 20);
  EXPECT_EQ(
      Estimate("%4d/%02d/%02d %02d:%02d:%02d:%03d ", 2024, 1, 2, 3, 4, 5, 6),
      231);
  EXPECT_EQ(Estimate("\"%s\",\"%s\",%s", "ab", "", "cde"), 2 + 1 + 3 + 6);
  EXPECT_EQ(Estimate("%#x", 255u), 34);
}

TEST(CStringFormatEstimate, FollowsTheConversionTable) {
  struct Case {
    int estimate;
    int expected;
  } cases[] = {
      {Estimate("%%"), 1},
      {Estimate("%c", 'a'), 2},
      {Estimate("%5c", 'a'), 5},
      {Estimate("%.1c", 'a'), 1},
      {Estimate("%s", ""), 1},             // at least 1
      {Estimate("%.2s", "abcdef"), 2},     // cut to the precision
      {Estimate("%10.2s", "abcdef"), 10},  // then raised to the width
      {Estimate("%*s", 7, "ab"), 7},       // width from the arguments
      {Estimate("%*s", -7, "ab"), 7},      // negative: left-justified
      {Estimate("%.*s", 3, "abcdef"), 3},
      {Estimate("%ls", L"wide"), 4},
      {Estimate("%d", 1), 32},
      {Estimate("%40.5d", 1), 45},
      {Estimate("%##o", 8u), 36},  // '#' counts each time
      {Estimate("%p", static_cast<void*>(nullptr)), 32},
      {Estimate("%f", 1.5), 128},
      {Estimate("%200.3e", 1.5), 203},
      {Estimate("%n", static_cast<int*>(nullptr)), 0},
      {Estimate("ab%"), 2},  // a lone '%' at the end
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    EXPECT_EQ(cases[i].estimate, cases[i].expected) << "case " << i;
  }
}

TEST(CStringFormatEstimate, ReadsArgumentsAsTheFormatterDoes) {
  // A 64-bit, size_t or long double argument before a string: the walk must
  // measure the string the formatter prints, not a misread pointer.
  EXPECT_EQ(Estimate("%lld %s", static_cast<long long>(1) << 40, "abcdefghij"),
            32 + 1 + 10);
  EXPECT_EQ(Estimate("%zu %s", static_cast<size_t>(7), "abc"), 32 + 1 + 3);
  EXPECT_EQ(Estimate("%jd %s", static_cast<intmax_t>(7), "abc"), 32 + 1 + 3);
  EXPECT_EQ(Estimate("%Lf %s", 1.0L, "abc"), 128 + 1 + 3);
  EXPECT_EQ(Estimate("%hhd %s", 7, "abc"), 32 + 1 + 3);
  EXPECT_EQ(Estimate("%s", static_cast<const char*>(nullptr)), 6);  // "(null)"
}

TEST(CStringFormat, TraceLineIntoAnEmptyStringAllocatesOnceFromTheEstimate) {
  CString s;
  MxAllocProbe probe;
  s.Format("%s(%u)", "12345678", 51u);
  EXPECT_EQ(probe.Count(), 1);
  EXPECT_EQ(s, "12345678(51)");
  EXPECT_EQ(s.GetLength(), 12);
  EXPECT_EQ(s.GetHeader()->nCapacity, 42);
}

TEST(CStringFormat, ReusesAPrivateBlockThatHoldsTheEstimate) {
  CString s;
  s.Format("%d", 1);
  MxAllocProbe probe;
  s.Format("%d-%d", 2, 3);
  EXPECT_EQ(s, "2-3");
  EXPECT_EQ(probe.Count(), 1);  // 65 does not fit the 32: one new block
  EXPECT_EQ(s.GetHeader()->nCapacity, 65);
  s.Format("%d", 4);
  EXPECT_EQ(probe.Count(), 1);  // 32 fits the 65: no new block
  EXPECT_EQ(s, "4");
}

TEST(CStringFormat, LeavesASharedBlockToItsOtherOwners) {
  CString a("original");
  CString b(a);
  b.Format("%s!", "changed");
  EXPECT_EQ(a, "original");
  EXPECT_EQ(b, "changed!");
  EXPECT_EQ(a.GetHeader()->nRefCount, 1);
}

// Outputs the estimate underrates, or that the table does not list: the
// text is the C library's, in a block of exactly its length, never written
// past (an AddressSanitizer build checks the last point).
TEST(CStringFormat, OutputBeyondTheEstimateIsCompleteAndExactlySized) {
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

TEST(CStringFormat, ShortEstimateGrowsToExactlyTheLength) {
  CString s;
  MxAllocProbe probe;
  s.Format("%f", 1e300);
  EXPECT_EQ(probe.Count(), 2);  // the estimate's block, then the exact one
  EXPECT_EQ(s.GetLength(),
            static_cast<int>(ReferenceFormat("%f", 1e300).size()));
  EXPECT_EQ(s.GetHeader()->nCapacity, s.GetLength());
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
