#include "fwlib/vtcalltimeout.h"

#include <gtest/gtest.h>

namespace {

// Every text gives a bound, and none of them the endless one that a
// wrapped 32-bit value would have asked omniORB for.
TEST(CallTimeout, EveryValueGivesABound) {
  struct {
    const char* text;
    unsigned int ms;
  } cases[] = {
      {nullptr, 30000},
      {"", 30000},
      {"abc", 30000},
      {"0", 30000},
      {"-0", 30000},
      {"-1", 30000},
      {"-30000", 30000},
      {"-", 30000},
      {"2147483648", 30000},
      {"4294967295", 30000},
      {"4294967296", 30000},  // wraps to 0 in the 32-bit reader
      {"4294968296", 30000},  // wraps to 1000
      {"99999999999", 30000},
      {"999999999999999999999999999999", 30000},
      {"1", 1},
      {"+1500", 1500},
      {"1500ms", 1500},
      {"30000", 30000},
      {"3600000", 3600000},
      {"3600001", 3600000},
      {"2147483647", 3600000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VtCallTimeoutOf(c.text), c.ms) << (c.text ? c.text : "(null)");
  }
}

}  // namespace
