/*
 * Compares the hand-written formatters with snprintf, using the format strings promised in the
 * header, so the expected text comes from the C library. The table cases check both the text and
 * the returned length, and the last test works at the edge of the buffer size.
 */
#include "trace/nmtrcfields.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string PrintfStamp(const SYSTEMTIME& st) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%4d/%02d/%02d %02d:%02d:%02d:%03d ", st.wYear,
                st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                st.wMilliseconds);
  return buf;
}

// Formats in two steps because the 18 columns apply to name and line together, not to the name
// alone.
std::string PrintfLocation(const char* base, unsigned line) {
  char location[600], field[700];
  std::snprintf(location, sizeof location, "%s(%u)", base, line);
  std::snprintf(field, sizeof field, "%-18s: ", location);
  return field;
}

TEST(TrcFields, StampIsThePrintfForm) {
  // The third value of each case is the day of the week, which the stamp does not print.
  const SYSTEMTIME cases[] = {
      {2006, 3, 2, 14, 9, 5, 7, 42},       // the usual day
      {2026, 12, 0, 31, 23, 59, 59, 999},  // every field at its largest
      {0, 0, 0, 0, 0, 0, 0, 0},            // zeros keep their columns
      {7, 1, 0, 1, 1, 1, 1, 1},            // a short year is padded with blanks
      {65535, 65535, 0, 65535, 65535, 65535, 65535,
       65535},  // wider than the columns
  };
  for (const SYSTEMTIME& st : cases) {
    char buf[kNMtrcStampSize];
    int n = NMtrcFormatStamp(buf, st);
    std::string want = PrintfStamp(st);
    EXPECT_EQ(std::string(buf), want);
    EXPECT_EQ(n, static_cast<int>(want.size()));
    // The formatter is given no buffer size, so the widest case has to prove the constant: seven
    // five-digit numbers and seven separators make 42 characters.
    EXPECT_LT(want.size(), kNMtrcStampSize);
  }
}

TEST(TrcFields, LocationIsThePrintfFormAndNeverCut) {
  struct {
    const char* base;
    unsigned line;
  } cases[] = {
      {"vtroster", 51},              // 12 characters: six blanks follow
      {"vtrosterutil", 294},         // 17: one blank
      {"vtrosterutil", 1294},        // exactly 18: no blank
      {"vtrosterutil_long", 12345},  // longer: nothing cut, no blank
      {"", 0},
      {"x", 4294967295u},
  };
  for (const auto& c : cases) {
    char buf[64];
    int n = NMtrcFormatLocation(buf, sizeof buf, c.base, c.line);
    std::string want = PrintfLocation(c.base, c.line);
    EXPECT_EQ(std::string(buf), want) << c.base;
    EXPECT_EQ(n, static_cast<int>(want.size())) << c.base;
  }
}

TEST(TrcFields, LocationThatDoesNotFitIsRefused) {
  // Longer than the 18 columns, so the size needed depends on the name and not on the padding.
  std::string base(40, 'b');
  std::string want = PrintfLocation(base.c_str(), 7);  // 46 characters
  char buf[64];
  EXPECT_EQ(NMtrcFormatLocation(buf, want.size(), base.c_str(), 7),
            -1);  // no room for the NUL
  EXPECT_EQ(NMtrcFormatLocation(buf, want.size() + 1, base.c_str(), 7),
            static_cast<int>(want.size()));
  EXPECT_EQ(std::string(buf), want);
  // Even an empty name needs 21 bytes, and with size 0 not even a NUL may be written.
  EXPECT_EQ(NMtrcFormatLocation(buf, 0, "", 0), -1);
}

}  // namespace
