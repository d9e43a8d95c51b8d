#include "platform/winpath.h"

#include <gtest/gtest.h>

#include "platform/mbstring.h"
#include "platform/testenv.h"

namespace {

TEST(MapPath, ReplacesEveryBackslashAndNothingElse) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {".\\VtTrace1.txt", "./VtTrace1.txt"},
      {"\\opt\\vtsuite\\doradove\\etc\\vtnm.ini",
       "/opt/vtsuite/doradove/etc/vtnm.ini"},
      {"/opt/vtsuite\\\\doradove", "/opt/vtsuite//doradove"},
      {"C:\\x", "C:/x"},
      {"plain", "plain"},
      {"", ""},
      {"a b/c.d", "a b/c.d"},
  };
  for (const Case& c : cases) EXPECT_EQ(vtplat::MapPath(c.in), c.out) << c.in;
}

TEST(MapPath, StepsOverMultibyteCharactersOfTheCodeSet) {
  using vtplat::CodeSet;
  struct Case {
    CodeSet cs;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      // Shift_JIS 0x95 0x5C is one character; backslashes around it are
      // separators.
      {CodeSet::kShiftJis, "rep\x95\x5C.csv", "rep\x95\x5C.csv"},
      {CodeSet::kShiftJis, "d\\\x95\x5C\\f", "d/\x95\x5C/f"},
      // A lead byte cut short by the terminator ends there.
      {CodeSet::kShiftJis, "a\\\x95", "a/\x95"},
      // The same bytes in a single-byte set are two characters.
      {CodeSet::kSingleByte, "rep\x95\x5C.csv", "rep\x95/.csv"},
      // UTF-8 and EUC-JP have no ASCII trail bytes.
      {CodeSet::kUtf8, "\xE8\xA1\xA8\\x", "\xE8\xA1\xA8/x"},
      {CodeSet::kEucJp, "\xC9\xBD\\x", "\xC9\xBD/x"},
  };
  for (const Case& c : cases) {
    vtplat::ScopedCodeSet scope(c.cs);
    EXPECT_EQ(vtplat::MapPath(c.in), c.out) << c.in;
  }
}

TEST(MapPath, NullIsEmpty) { EXPECT_EQ(vtplat::MapPath(nullptr), ""); }

}  // namespace
