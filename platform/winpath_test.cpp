#include "platform/winpath.h"

#include <gtest/gtest.h>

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

TEST(MapPath, NullIsEmpty) { EXPECT_EQ(vtplat::MapPath(nullptr), ""); }

}  // namespace
