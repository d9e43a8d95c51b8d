#include "platform/mbstring.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/asciicase.h"
#include "platform/env.h"

namespace vtplat {

namespace {

// The codeset part of a locale name ("ja_JP.SJIS@mod" -> "sjis"), lower
// case with '-' and '_' dropped so that "UTF-8" and "utf8" compare equal.
std::string NormalisedCodeset(const char* locale) {
  const char* dot = std::strchr(locale, '.');
  std::string out;
  if (dot == nullptr) return out;
  for (const char* p = dot + 1; *p && *p != '@'; ++p) {
    char c = *p;
    if (c == '-' || c == '_') continue;
    out.push_back(AsciiLower(c));
  }
  return out;
}

}  // namespace

CodeSet CodeSetFromLocale(const char* lcAll, const char* lcCtype,
                          const char* lang) {
  const char* names[] = {lcAll, lcCtype, lang};
  for (const char* v : names) {
    if (v == nullptr || *v == '\0') continue;
    std::string cs = NormalisedCodeset(v);
    if (cs == "utf8") return CodeSet::kUtf8;
    if (cs == "eucjp") return CodeSet::kEucJp;
    if (cs == "sjis" || cs == "shiftjis" || cs == "cp932" || cs == "mskanji") {
      return CodeSet::kShiftJis;
    }
    return CodeSet::kSingleByte;
  }
  return CodeSet::kSingleByte;
}

CodeSet Env::LocaleCodeSet() {
  static const CodeSet fromEnv = CodeSetFromLocale(
      std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  return fromEnv;
}

CodeSet CurrentCodeSet() { return CurrentEnv()->LocaleCodeSet(); }

}  // namespace vtplat

namespace {

using vtplat::CodeSet;

inline bool IsCont(unsigned char b) { return (b & 0xC0) == 0x80; }
inline bool InRange(unsigned char b, unsigned lo, unsigned hi) {
  return b >= lo && b <= hi;
}

// Bytes of the character at p, never counting past a terminator: a
// character cut short ends where the terminator is, and a lead byte with
// nothing after it is one byte. The terminator itself is one byte.
size_t CharLen(CodeSet cs, const unsigned char* p) {
  unsigned char b = p[0];
  if (b < 0x80 || cs == CodeSet::kSingleByte) return 1;
  switch (cs) {
    case CodeSet::kUtf8: {
      // Only well-formed sequences are characters; a stray byte stands
      // alone, so an ASCII byte after it is never swallowed.
      size_t n;
      if (InRange(b, 0xC2, 0xDF)) n = 2;
      else if (InRange(b, 0xE0, 0xEF)) n = 3;
      else if (InRange(b, 0xF0, 0xF4)) n = 4;
      else return 1;
      for (size_t i = 1; i < n; ++i) {
        if (!IsCont(p[i])) return 1;
      }
      if (b == 0xE0 && p[1] < 0xA0) return 1;  // overlong
      if (b == 0xED && p[1] > 0x9F) return 1;  // surrogate
      if (b == 0xF0 && p[1] < 0x90) return 1;  // overlong
      if (b == 0xF4 && p[1] > 0x8F) return 1;  // beyond U+10FFFF
      return n;
    }
    case CodeSet::kEucJp:
      // As the runtime's double-byte sets: the lead byte decides.
      if (b == 0x8F) {
        if (p[1] == 0) return 1;
        return p[2] == 0 ? 2 : 3;
      }
      if (b == 0x8E || InRange(b, 0xA1, 0xFE)) return p[1] == 0 ? 1 : 2;
      return 1;
    case CodeSet::kShiftJis:
      if (InRange(b, 0x81, 0x9F) || InRange(b, 0xE0, 0xFC)) {
        return p[1] == 0 ? 1 : 2;
      }
      return 1;
    case CodeSet::kSingleByte: break;
  }
  return 1;
}

// The character's code as the runtime forms it: its bytes, lead first.
unsigned int CharCode(const unsigned char* p, size_t n) {
  unsigned int c = 0;
  for (size_t i = 0; i < n; ++i) c = (c << 8) | p[i];
  return c;
}

// Whether the character (p, n) is one of the characters of set.
bool InSet(CodeSet cs, const unsigned char* p, size_t n,
           const unsigned char* set) {
  while (*set) {
    size_t m = CharLen(cs, set);
    if (m == n && std::memcmp(p, set, n) == 0) return true;
    set += m;
  }
  return false;
}

}  // namespace

unsigned char* _mbsinc(const unsigned char* p) {
  return const_cast<unsigned char*>(p + CharLen(vtplat::CurrentCodeSet(), p));
}

size_t _mbclen(const unsigned char* p) {
  return CharLen(vtplat::CurrentCodeSet(), p);
}

unsigned char* _mbschr(const unsigned char* s, unsigned int c) {
  CodeSet cs = vtplat::CurrentCodeSet();
  for (;;) {
    size_t n = CharLen(cs, s);
    if (CharCode(s, n) == c) return const_cast<unsigned char*>(s);
    if (*s == 0) return nullptr;
    s += n;
  }
}

unsigned char* _mbsrchr(const unsigned char* s, unsigned int c) {
  CodeSet cs = vtplat::CurrentCodeSet();
  const unsigned char* found = nullptr;
  for (;;) {
    size_t n = CharLen(cs, s);
    if (CharCode(s, n) == c) found = s;
    if (*s == 0) break;
    s += n;
  }
  return const_cast<unsigned char*>(found);
}

unsigned char* _mbsstr(const unsigned char* s, const unsigned char* sub) {
  CodeSet cs = vtplat::CurrentCodeSet();
  size_t subLen = std::strlen(reinterpret_cast<const char*>(sub));
  if (subLen == 0) return const_cast<unsigned char*>(s);
  // Matches start only where a character starts.
  while (*s) {
    if (std::strncmp(reinterpret_cast<const char*>(s),
                     reinterpret_cast<const char*>(sub), subLen) == 0) {
      return const_cast<unsigned char*>(s);
    }
    s += CharLen(cs, s);
  }
  return nullptr;
}

unsigned char* _mbspbrk(const unsigned char* s, const unsigned char* set) {
  CodeSet cs = vtplat::CurrentCodeSet();
  while (*s) {
    size_t n = CharLen(cs, s);
    if (InSet(cs, s, n, set)) return const_cast<unsigned char*>(s);
    s += n;
  }
  return nullptr;
}

size_t _mbsspn(const unsigned char* s, const unsigned char* set) {
  CodeSet cs = vtplat::CurrentCodeSet();
  const unsigned char* p = s;
  while (*p) {
    size_t n = CharLen(cs, p);
    if (!InSet(cs, p, n, set)) break;
    p += n;
  }
  return static_cast<size_t>(p - s);
}

size_t _mbscspn(const unsigned char* s, const unsigned char* set) {
  CodeSet cs = vtplat::CurrentCodeSet();
  const unsigned char* p = s;
  while (*p) {
    size_t n = CharLen(cs, p);
    if (InSet(cs, p, n, set)) break;
    p += n;
  }
  return static_cast<size_t>(p - s);
}

int _ismbcspace(unsigned int c) {
  if (c < 0x100) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  // The ideographic space of the double-byte Japanese sets.
  switch (vtplat::CurrentCodeSet()) {
    case CodeSet::kShiftJis: return c == 0x8140;
    case CodeSet::kEucJp: return c == 0xA1A1;
    default: return 0;
  }
}

int _ismbcdigit(unsigned int c) {
  if (c < 0x100) return c >= '0' && c <= '9';
  // The full-width digits of the double-byte Japanese sets.
  switch (vtplat::CurrentCodeSet()) {
    case CodeSet::kShiftJis: return c >= 0x824F && c <= 0x8258;
    case CodeSet::kEucJp: return c >= 0xA3B0 && c <= 0xA3B9;
    default: return 0;
  }
}
