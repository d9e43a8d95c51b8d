/*
 * Copies byte by byte, widening each control byte to four characters.
 */
#include "platform/oneline.h"

#include <cstdio>

namespace vtplat {

std::string OneLine(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    // Where char is signed, 0xff would otherwise test below 0x20.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      line += hex;
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace vtplat
