/*
 * Runs a table of texts through OneLine and compares each whole result.
 */
#include "platform/oneline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OneLine, ControlBytesBecomeHexEscapesAndTheRestStays) {
  const struct {
    // A std::string with an explicit length keeps the seven-byte row whole; a plain literal would
    // stop at its NUL.
    std::string text;
    std::string line;
  } cases[] = {
      {"", ""},
      {"plain text, \"quoted\" \\ too", "plain text, \"quoted\" \\ too"},
      {"a\nb\r\n", "a\\x0ab\\x0d\\x0a"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x1b[2J\x7f", "\\x1b[2J\\x7f"},
      {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff"},  // bytes above 0x7f stay
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, vtplat::OneLine(c.text));
}

}  // namespace
