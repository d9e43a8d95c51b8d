// Code-set aware multibyte string routines with the runtime's signatures.
// The code set is the one the environment's locale names (LC_ALL, then
// LC_CTYPE, then LANG), read once per process (tests give another through
// the Env); the C library's global locale is not changed. Supported: single-byte sets (C/POSIX, ISO-8859-*),
// UTF-8, EUC-JP, Shift_JIS (SJIS, CP932). Single-byte sets give byte results.
// Lengths and indexes count bytes. A character cut short by the terminator
// counts as ending at the terminator; it is never stepped past.
#ifndef VT_PLATFORM_MBSTRING_H
#define VT_PLATFORM_MBSTRING_H

#include <cstddef>

unsigned char* _mbsinc(const unsigned char* p);
size_t _mbclen(const unsigned char* p);
unsigned char* _mbschr(const unsigned char* s, unsigned int c);
unsigned char* _mbsrchr(const unsigned char* s, unsigned int c);
unsigned char* _mbsstr(const unsigned char* s, const unsigned char* sub);
unsigned char* _mbspbrk(const unsigned char* s, const unsigned char* set);
size_t _mbsspn(const unsigned char* s, const unsigned char* set);
size_t _mbscspn(const unsigned char* s, const unsigned char* set);
int _ismbcspace(unsigned int c);
int _ismbcdigit(unsigned int c);

namespace vtplat {

enum class CodeSet { kSingleByte, kUtf8, kEucJp, kShiftJis };

// The code set in force: the current Env's (env.h), which is the one the
// environment's locale names unless a test installed another Env.
CodeSet CurrentCodeSet();

// The code set that the first non-empty (non-null) of the three locale
// names gives by its codeset part (after '.', before '@', case and '-'/'_'
// ignored): utf8, eucjp, sjis/shiftjis/cp932; anything else, or no codeset
// part, is single-byte.
CodeSet CodeSetFromLocale(const char* lcAll, const char* lcCtype,
                          const char* lang);

}  // namespace vtplat

#endif
