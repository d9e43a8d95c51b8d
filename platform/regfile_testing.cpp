/*
 * Turns UTF-8 text into the bytes of a registry export file. Utf8ToUtf16Le checks and converts,
 * and the string-returning helpers build on it, giving an empty string when it fails;
 * RegeditHexLine separately lays out bytes as a wrapped hex list.
 */
#include "platform/regfile_testing.h"

#include <cstdint>
#include <cstdio>

namespace vtplat {

namespace {

void PutUnit(std::string* out, uint32_t u) {
  out->push_back(static_cast<char>(u & 0xFF));
  out->push_back(static_cast<char>(u >> 8));
}

}  // namespace

bool Utf8ToUtf16Le(const std::string& utf8, std::string* out) {
  out->clear();
  const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    size_t len;
    uint32_t cp, min;
    if (b < 0x80) {
      len = 1;
      cp = b;
      min = 0;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
      cp = b & 0x1F;
      min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      cp = b & 0x0F;
      min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      cp = b & 0x07;
      min = 0x10000;
    } else {
      return false;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end is refused
    // instead of read past.
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // A value below min was written with more bytes than it needs: C0 80 decodes to 0, below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    if (cp >= 0x10000) {
      // For U+1F600 the offset is 0xF600, giving D83D and DE00.
      PutUnit(out, 0xD800 + ((cp - 0x10000) >> 10));
      PutUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      PutUnit(out, cp);
    }
    i += len;
  }
  return true;
}

std::string Utf16Le(const std::string& utf8) {
  std::string out;
  return Utf8ToUtf16Le(utf8, &out) ? out : std::string();
}

std::string RegeditHexLine(const std::string& lead, const std::string& bytes) {
  std::string out = lead;
  size_t column = lead.size();
  char hex[3];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof hex, "%02x",
                  static_cast<unsigned char>(bytes[i]));
    const bool last = i + 1 == bytes.size();
    // "xx," and, when more follow, room for the continuation backslash.
    if (column + (last ? 2 : 4) > 80) {
      out += "\\\r\n  ";
      // The two blanks already occupy the new line.
      column = 2;
    }
    out += hex;
    column += 2;
    if (!last) {
      out += ',';
      ++column;
    }
  }
  return out;
}

std::string RegeditFile(const std::string& text) {
  std::string units;
  if (!Utf8ToUtf16Le(text, &units)) return std::string();
  return "\xFF\xFE" + units;
}

}  // namespace vtplat
