/*
 * Checks the record formatting helpers: tables of inputs go through priority, threshold and
 * message length, while heads and line tags are compared as exact strings. No socket or clock is
 * involved, since At() supplies fixed calendar times.
 */
#include "tracesvc/trcformat.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace vttrc {
namespace {

TEST(TrcFormat, PriorityFollowsLevel) {
  struct {
    unsigned level;
    int pri;
  } cases[] = {{0, 13}, {1, 13}, {2, 14}, {3, 15}, {4, 15}, {UINT_MAX, 15}};
  for (const auto& c : cases) EXPECT_EQ(PriorityOf(c.level), c.pri) << c.level;
}

// Only the text's own first word outranks the level, and only within the
// bytes that are sent.
TEST(TrcFormat, ErrorAndWarningTextsOutrankTheLevel) {
  // The id field is skipped only when it is complete. In "0x76bERROR" the E counts as a hex digit,
  // so the scan stops at R, finds no blank and skips nothing. "0x76b ERROR" cut to 8 bytes leaves
  // just "ER" after the six-byte field.
  struct {
    unsigned level;
    const char* text;
    size_t length;
    int pri;
  } cases[] = {
      {1, "ERROR: NMregGetDomainName failed.", 33, 11},
      {3, "ERROR:_VtRosterWriteNodeInfo() failed", 37, 11},
      {2, "WARNING: invalid property(7)", 28, 12},
      {1, "WARNING", 7, 12},
      {1, "ERROR", 4, 13},  // "ERRO" is all that is sent
      {2, "[ERROR] CVtNMOrb::InitORB ", 26, 14},
      {1, "error: lower case", 17, 13},
      {3, " ERROR: not at the start", 24, 15},
      {1, "0x76b ERROR: GetAllNodeOidList.", 31, 11},
      {3, "0x1f WARNING: invalid property(7)", 33, 12},
      {1, "0 ERROR: thread zero", 20, 11},
      {1, "0x ERROR: no digits", 19, 13},
      {1, "0x76bERROR: no blank", 20, 13},
      {1, "0x76b  ERROR: two blanks", 24, 13},
      {1, "0x76b ERROR", 8, 13},  // cut inside the word
      {2, "0x76b ", 6, 14},
      {1, "", 0, 13},
      {3, nullptr, 0, 15},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PriorityOf(c.level, c.text, c.length), c.pri)
        << (c.text ? c.text : "(null)");
}

// For 99999999999 the value passes UINT_MAX at the tenth digit and accumulation stops there, so
// long numbers saturate instead of wrapping to a small threshold.
TEST(TrcFormat, ThresholdIsADecimalNumberOrOne) {
  struct {
    const char* text;
    unsigned value;
  } cases[] = {{nullptr, 1},
               {"", 1},
               {"0", 1},
               {"000", 1},
               {"3", 3},
               {"12", 12},
               {"abc", 1},
               {"3x", 1},
               {" 3", 1},
               {"-1", 1},
               {"99999999999", UINT_MAX}};
  for (const auto& c : cases)
    EXPECT_EQ(ParseThreshold(c.text), c.value) << (c.text ? c.text : "(null)");
}

// mon counts from 0 as tm_mon does, so 2 means March.
std::tm At(int mon, int mday, int h, int m, int s) {
  std::tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_mon = mon;
  t.tm_mday = mday;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return t;
}

TEST(TrcFormat, HeadHasSyslogStampNamePidCodeAndLevel) {
  char buf[kHeadSize];
  int n = FormatHead(buf, sizeof buf, 1, At(2, 4, 9, 5, 7), "DoRadove", 4242,
                     'g');
  EXPECT_EQ(std::string(buf), "<13>Mar  4 09:05:07 DoRadove[4242]: g 1 ");
  EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));

  FormatHead(buf, sizeof buf, 3, At(11, 31, 23, 59, 0), "VtNmsv", 7, 'n');
  EXPECT_EQ(std::string(buf), "<15>Dec 31 23:59:00 VtNmsv[7]: n 3 ");
}

// The text up to the seconds already takes 19 characters, while 16 bytes hold 15 and the NUL.
TEST(TrcFormat, HeadThatDoesNotFitFails) {
  char buf[16];
  EXPECT_EQ(
      FormatHead(buf, sizeof buf, 1, At(0, 1, 0, 0, 0), "DoRadove", 1, 'e'),
      -1);
}

TEST(TrcFormat, LineTag) {
  char buf[32];
  EXPECT_EQ(FormatLineTag(buf, sizeof buf, 51), 6);
  EXPECT_EQ(std::string(buf), "(51): ");
  // Six characters need 7 bytes with the NUL; with 4 the call returns -1, though the buffer still
  // ends up terminated, as "(51".
  EXPECT_EQ(FormatLineTag(buf, 4, 51), -1);
}

// The length limit applies before stripping: "ab\r\ncd" cut to 4 ends in CR LF and gives 2, while
// the break inside "a\r\nb\r\n" stays and counts.
TEST(TrcFormat, MessageLengthDropsTrailingLineEndsOnlyAndStopsAtNul) {
  struct {
    const char* msg;
    unsigned length;
    size_t want;
  } cases[] = {{"abc\r\n", 5, 3}, {"abc\n\r\n\r", 7, 3}, {"a\r\nb\r\n", 6, 4},
               {"abcdef", 3, 3},  {"abc", 100, 3},       {"\r\n", 2, 0},
               {"", 0, 0},        {"ab\r\ncd", 4, 2}};
  for (const auto& c : cases)
    EXPECT_EQ(MessageLength(c.msg, c.length), c.want)
        << c.msg << "/" << c.length;
}

}  // namespace
}  // namespace vttrc
