/*
 * Table tests for the multibyte string routines and for the choice of code set. Most run under a
 * code set forced through the fixture, so they do not depend on the machine's locale. Result
 * pointers are compared as byte offsets from the start of the string, with -1 standing for null.
 * The same bytes often appear under two code sets with different answers, which shows whether a
 * routine moves by characters or by bytes.
 */
#include "platform/mbstring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/testenv.h"

namespace {

using vtplat::CodeSet;

// Only changes how the bytes are viewed; nothing is copied, so the pointer is valid as long as the
// string passed in.
const unsigned char* U(const char* s) {
  return reinterpret_cast<const unsigned char*>(s);
}

// Runs a test body under a given code set; the previous one is back when
// the test ends.
class Mbs : public ::testing::Test {
 protected:
  // Ends the override while the fixture is being taken down, so the next test starts from the code
  // set that was in force before the first Use.
  void TearDown() override { forced_.reset(); }
  void Use(CodeSet cs) {
    // The old override ends before the next begins. Overrides therefore do not stack when a table
    // switches sets row by row, and a single reset undoes them.
    forced_.reset();
    forced_.emplace(cs);
  }
  std::optional<vtplat::ScopedCodeSet> forced_;
};

// Labels for failure messages, since the table rows are otherwise hard to tell apart. The return
// after the switch covers a value outside the enumerators.
const char* Name(CodeSet cs) {
  switch (cs) {
    case CodeSet::kSingleByte: return "single";
    case CodeSet::kUtf8: return "utf8";
    case CodeSet::kEucJp: return "eucjp";
    case CodeSet::kShiftJis: return "sjis";
  }
  return "?";
}

// Shift_JIS: 0x95 0x5C is one character whose trail byte is '\'; 0x83 0x7C
// one whose trail byte is '|'.
const char kSjisBackslashTrail[] =
    "a\x95\x5C"
    "b\\c";                                  // a, 表, b, \, c
// A hex escape takes in as many hex digits as follow it, so the string above is split before its
// 'b'. Here '|' is no hex digit and ends the escape by itself.
const char kSjisPipeTrail[] = "\x83\x7C|x";  // ポ, |, x
// UTF-8: "é" (2 bytes), "あ" (3 bytes), "😀" (4 bytes).
const char kUtf8[] = "a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80z";

// _mbclen and _mbsinc are checked on the same row, because the step must equal the length. An
// empty string still has length 1, so _mbsinc on a terminator moves past it and a loop has to test
// for the terminator first.
TEST_F(Mbs, CharacterLengths) {
  struct Case {
    CodeSet cs;
    const char* s;
    size_t len;
  };
  // 0xB1 lies between the Shift_JIS lead ranges 0x81-0x9F and 0xE0-0xFC and stands alone.
  // Cut-short input differs by set: EUC-JP 0x8F 0xB0 counts as 2, the bytes up to the terminator,
  // while a UTF-8 sequence that is not well formed counts as 1 for its first byte.
  const Case cases[] = {
      {CodeSet::kSingleByte, "\x95\x5C", 1},
      {CodeSet::kSingleByte, "\xC3\xA9", 1},
      {CodeSet::kShiftJis, "\x95\x5C", 2},
      {CodeSet::kShiftJis, "\xE0\x40", 2},
      {CodeSet::kShiftJis, "\xB1x", 1},  // half-width katakana
      {CodeSet::kShiftJis, "\x95", 1},   // lead byte cut short
      {CodeSet::kShiftJis, "", 1},       // the terminator
      {CodeSet::kEucJp, "\xA4\xA2", 2},
      {CodeSet::kEucJp, "\x8E\xB1", 2},      // half-width katakana
      {CodeSet::kEucJp, "\x8F\xB0\xA1", 3},  // JIS X 0212
      {CodeSet::kEucJp, "\x8F\xB0", 2},      // cut short: ends at the NUL
      {CodeSet::kEucJp, "\xA4", 1},
      {CodeSet::kUtf8, "\xC3\xA9", 2},
      {CodeSet::kUtf8, "\xE3\x81\x82", 3},
      {CodeSet::kUtf8, "\xF0\x9F\x98\x80", 4},
      {CodeSet::kUtf8, "\xE3\x81", 1},          // cut short
      {CodeSet::kUtf8, "\xE3\x81\\", 1},        // not a character: '\' kept
      {CodeSet::kUtf8, "\x81\x81", 1},          // stray continuation byte
      {CodeSet::kUtf8, "\xC0\x80", 1},          // overlong form
      {CodeSet::kUtf8, "\xED\xA0\x80", 1},      // surrogate
      {CodeSet::kUtf8, "\xF4\x90\x80\x80", 1},  // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    Use(c.cs);
    EXPECT_EQ(_mbclen(U(c.s)), c.len)
        << Name(c.cs) << " " << testing::PrintToString(c.s);
    EXPECT_EQ(_mbsinc(U(c.s)), U(c.s) + c.len) << Name(c.cs);
  }
}

// In "ab" 0x8F 0xB0 the steps are 1, 1 and 2. In "ab" 0xF0 0x9F 0x98 the broken sequence is taken
// byte by byte, so there are five steps of 1.
TEST_F(Mbs, WalkNeverStepsPastTheTerminator) {
  // Each string ends in a cut-short character; the walk must land on the
  // terminator exactly.
  struct Case {
    CodeSet cs;
    const char* s;
  };
  const Case cases[] = {
      {CodeSet::kShiftJis, "ab\x95"}, {CodeSet::kEucJp, "ab\x8F\xB0"},
      {CodeSet::kEucJp, "\x8F"},      {CodeSet::kUtf8, "ab\xF0\x9F\x98"},
      {CodeSet::kUtf8, "\xE3"},
  };
  for (const Case& c : cases) {
    Use(c.cs);
    const unsigned char* p = U(c.s);
    // The end comes from the plain byte length, which does not depend on the code set, and so
    // checks the walk independently.
    const unsigned char* end = p + std::string(c.s).size();
    while (*p) p = _mbsinc(p);
    EXPECT_EQ(p, end) << Name(c.cs);
  }
}

// Offsets count bytes. In kSjisBackslashTrail the bytes at 1 and 2 form one character and the real
// backslash is at 4; byte-wise search finds 2 first, character-wise search only 4. In kUtf8 the
// characters start at 0, 1, 3, 6 and 10.
TEST_F(Mbs, ChrAndRchrSkipTrailBytes) {
  struct Case {
    CodeSet cs;
    const char* s;
    unsigned c;
    int first;
    int last;
  };
  // The searched code is the character's bytes with the lead byte highest, so 0x95 0x5C is 0x955C
  // and the three bytes at offset 3 of kUtf8 are 0xE38182. Searching for 0 gives the terminator's
  // offset, 3 for "abc", because the comparison comes before the end test.
  const Case cases[] = {
      {CodeSet::kShiftJis, kSjisBackslashTrail, '\\', 4, 4},
      {CodeSet::kSingleByte, kSjisBackslashTrail, '\\', 2, 4},
      {CodeSet::kShiftJis, kSjisPipeTrail, '|', 2, 2},
      {CodeSet::kSingleByte, kSjisPipeTrail, '|', 1, 2},
      {CodeSet::kShiftJis, kSjisBackslashTrail, 0x955C, 1,
       1},  // the character itself
      {CodeSet::kShiftJis, kSjisBackslashTrail, 0x95, -1,
       -1},  // a lead byte alone is no character
      {CodeSet::kShiftJis, "\\x\\", '\\', 0, 2},
      {CodeSet::kShiftJis, "abc", 'z', -1, -1},
      {CodeSet::kShiftJis, "abc", 0, 3, 3},  // the terminator
      {CodeSet::kShiftJis, "ab\x95", 0x95, 2,
       2},  // cut-short lead counts as a byte
      {CodeSet::kEucJp, "\xA4\xA2x", 0xA2, -1, -1},   // trail byte
      {CodeSet::kEucJp, "\xA4\xA2\xA2", 0xA2, 2, 2},  // cut-short lead
      {CodeSet::kUtf8, kUtf8, 'z', 10, 10},
      {CodeSet::kUtf8, kUtf8, 0xA9, -1, -1},  // continuation byte
      {CodeSet::kUtf8, kUtf8, 0xE38182, 3, 3},
      {CodeSet::kUtf8, "a/b/c", '/', 1, 3},
  };
  for (const Case& c : cases) {
    Use(c.cs);
    const unsigned char* s = U(c.s);
    const unsigned char* f = _mbschr(s, c.c);
    const unsigned char* l = _mbsrchr(s, c.c);
    EXPECT_EQ(f ? f - s : -1, c.first) << Name(c.cs) << " " << std::hex << c.c;
    EXPECT_EQ(l ? l - s : -1, c.last) << Name(c.cs) << " " << std::hex << c.c;
  }
}

// The bytes 0x82 0xF0 do occur in kUtf8, at offset 5, but that is the last byte of one character
// and the first of the next, so no match is allowed there. An empty sub matches at 0 even in an
// empty string.
TEST_F(Mbs, StrMatchesOnlyAtCharacterStarts) {
  struct Case {
    CodeSet cs;
    const char* s;
    const char* sub;
    int at;
  };
  const Case cases[] = {
      {CodeSet::kShiftJis, kSjisBackslashTrail, "\\c", 4},
      {CodeSet::kSingleByte, kSjisBackslashTrail, "\\b", 2},
      {CodeSet::kShiftJis, kSjisBackslashTrail, "\\b",
       -1},  // '\' there is a trail byte
      {CodeSet::kShiftJis, "abc", "", 0},
      {CodeSet::kShiftJis, "", "", 0},
      {CodeSet::kShiftJis, "", "a", -1},
      {CodeSet::kShiftJis, "abcabd", "abd", 3},
      {CodeSet::kShiftJis, "ab", "abc", -1},
      {CodeSet::kUtf8, kUtf8, "\x82\xF0", -1},  // inside characters
      {CodeSet::kUtf8, kUtf8, "\xE3\x81\x82", 3},
  };
  for (const Case& c : cases) {
    Use(c.cs);
    const unsigned char* s = U(c.s);
    const unsigned char* r = _mbsstr(s, U(c.sub));
    EXPECT_EQ(r ? r - s : -1, c.at) << Name(c.cs) << " " << c.sub;
  }
}

// The three results are tied together: when no character of the set occurs, cspn is the full byte
// length and pbrk is -1; otherwise both give the same offset. An empty set gives a span of 0 and
// the full length for cspn.
TEST_F(Mbs, SpanRoutines) {
  struct Case {
    CodeSet cs;
    const char* s;
    const char* set;
    size_t spn;
    size_t cspn;
    int pbrk;
  };
  // The set "\x95" holds a lone lead byte, a one-byte character that cannot equal the two-byte
  // 0x95 0x5C, so cspn runs over all 5 bytes. In the last row the four-byte character at 6 is met
  // before the 'z' at 10, since the order within the set does not matter.
  const Case cases[] = {
      {CodeSet::kSingleByte, "  \tx y", " \t", 3, 0, 0},
      {CodeSet::kSingleByte, "abc", "xyz", 0, 3, -1},
      {CodeSet::kSingleByte, "abc", "", 0, 3, -1},
      {CodeSet::kSingleByte, "", " ", 0, 0, -1},
      // In Shift_JIS the set "\\" does not meet the trail byte of 0x95 0x5C.
      {CodeSet::kShiftJis, kSjisBackslashTrail, "\\", 0, 4, 4},
      {CodeSet::kSingleByte, kSjisBackslashTrail, "\\", 0, 2, 2},
      {CodeSet::kShiftJis, "\x95\x5C\x95\x5Cx", "\x95\x5C", 4, 0, 0},
      {CodeSet::kShiftJis, "\x95\x5C\x95\x5Cx", "\x95", 0, 5, -1},
      {CodeSet::kUtf8, "\xC3\xA9\xC3\xA9z", "\xC3\xA9", 4, 0, 0},
      {CodeSet::kUtf8, kUtf8, "\xA9", 0, 11, -1},
      {CodeSet::kUtf8, kUtf8, "z\xF0\x9F\x98\x80", 0, 6, 6},
  };
  for (const Case& c : cases) {
    Use(c.cs);
    const unsigned char* s = U(c.s);
    EXPECT_EQ(_mbsspn(s, U(c.set)), c.spn) << Name(c.cs) << " " << c.s;
    EXPECT_EQ(_mbscspn(s, U(c.set)), c.cspn) << Name(c.cs) << " " << c.s;
    const unsigned char* p = _mbspbrk(s, U(c.set));
    EXPECT_EQ(p ? p - s : -1, c.pbrk) << Name(c.cs) << " " << c.s;
  }
}

// Codes below 0x100 are answered before the code set is looked at, so the four sets must agree.
// The comparison with std::isspace counts on the C library's locale still being "C", where bytes
// from 0x80 up are not spaces.
TEST_F(Mbs, SpaceAndDigitOfSingleBytesFollowTheCLocale) {
  for (CodeSet cs : {CodeSet::kSingleByte, CodeSet::kUtf8, CodeSet::kShiftJis,
                     CodeSet::kEucJp}) {
    Use(cs);
    for (unsigned c = 0; c < 256; ++c) {
      EXPECT_EQ(_ismbcspace(c) != 0, std::isspace(static_cast<int>(c)) != 0)
          << c;
      EXPECT_EQ(_ismbcdigit(c) != 0, c >= '0' && c <= '9') << c;
    }
  }
}

TEST_F(Mbs, DoubleByteSpaceAndDigits) {
  struct Case {
    CodeSet cs;
    unsigned c;
    bool space;
    bool digit;
  };
  // Shift_JIS has its ten full-width digits at 0x824F to 0x8258, so both ends are tested and
  // 0x8259 is one too far. 0xA3B5 is 0xA3B0 + 5, inside the EUC-JP run. The last two rows show
  // that 0x8140 is a space only where the code set makes it one.
  const Case cases[] = {
      {CodeSet::kShiftJis, 0x8140, true, false},
      {CodeSet::kShiftJis, 0x824F, false, true},
      {CodeSet::kShiftJis, 0x8258, false, true},
      {CodeSet::kShiftJis, 0x8259, false, false},
      {CodeSet::kEucJp, 0xA1A1, true, false},
      {CodeSet::kEucJp, 0xA3B5, false, true},
      {CodeSet::kSingleByte, 0x8140, false, false},
      {CodeSet::kUtf8, 0x8140, false, false},
  };
  for (const Case& c : cases) {
    Use(c.cs);
    EXPECT_EQ(_ismbcspace(c.c) != 0, c.space) << Name(c.cs) << std::hex << c.c;
    EXPECT_EQ(_ismbcdigit(c.c) != 0, c.digit) << Name(c.cs) << std::hex << c.c;
  }
}

TEST_F(Mbs, ScopedCodeSetPutsThePreviousOneBack) {
  // The outer set is forced first so that the end of inner must bring back EUC-JP; a restore to
  // the environment's own code set would be noticed unless that were EUC-JP too.
  Use(CodeSet::kEucJp);
  {
    vtplat::ScopedCodeSet inner(CodeSet::kUtf8);
    EXPECT_EQ(vtplat::CurrentCodeSet(), CodeSet::kUtf8);
  }
  EXPECT_EQ(vtplat::CurrentCodeSet(), CodeSet::kEucJp);
}

// Uses no fixture, so no override is in force. The expected value is worked out from the same
// three variables, which makes the test hold under any locale; it needs them unchanged since the
// default Env first read them, as that result is kept for the process.
TEST(CodeSetSeam, TheEnvironmentsCodeSetIsTheDefaultEnvs) {
  EXPECT_EQ(vtplat::CurrentCodeSet(), vtplat::Env::Default()->LocaleCodeSet());
  EXPECT_EQ(vtplat::Env::Default()->LocaleCodeSet(),
            vtplat::CodeSetFromLocale(std::getenv("LC_ALL"),
                                      std::getenv("LC_CTYPE"),
                                      std::getenv("LANG")));
}

}  // namespace

namespace {

// Null and empty names are passed over, and the first other name settles the result even when it
// has no codeset part: "C" gives single-byte although UTF-8 names follow.
TEST(CodeSetFromLocale, FirstNonEmptyNameDecides) {
  struct Case {
    const char* all;
    const char* ctype;
    const char* lang;
    CodeSet cs;
  };
  // Spelling is evened out before comparing: "EUC-JP" becomes "eucjp" and "Shift_JIS" becomes
  // "shiftjis". Reading stops at '@', so "UTF-8@euro" is still "utf8", while "ISO-8859-15" becomes
  // "iso885915", matches no known name and falls to single-byte.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, CodeSet::kSingleByte},
      {"", "", "", CodeSet::kSingleByte},
      {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", CodeSet::kSingleByte},  // LC_ALL wins
      {"", "ja_JP.eucJP", "en_US.UTF-8", CodeSet::kEucJp},
      {nullptr, "", "en_US.UTF-8", CodeSet::kUtf8},
      {"C.utf8", nullptr, nullptr, CodeSet::kUtf8},
      {"ja_JP.EUC-JP", nullptr, nullptr, CodeSet::kEucJp},
      {"ja_JP.SJIS", nullptr, nullptr, CodeSet::kShiftJis},
      {"ja_JP.Shift_JIS", nullptr, nullptr, CodeSet::kShiftJis},
      {"ja_JP.cp932", nullptr, nullptr, CodeSet::kShiftJis},
      {"de_DE.UTF-8@euro", nullptr, nullptr, CodeSet::kUtf8},
      {"de_DE.ISO-8859-15@euro", nullptr, nullptr, CodeSet::kSingleByte},
      {"ja_JP", nullptr, nullptr, CodeSet::kSingleByte},  // no codeset part
      {"POSIX", nullptr, "ja_JP.UTF-8", CodeSet::kSingleByte},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vtplat::CodeSetFromLocale(c.all, c.ctype, c.lang), c.cs)
        << (c.all ? c.all : "null") << "|" << (c.ctype ? c.ctype : "null")
        << "|" << (c.lang ? c.lang : "null");
  }
}

}  // namespace
