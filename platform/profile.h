// Private profile (ini file) readers with Windows semantics.
#ifndef VT_PLATFORM_PROFILE_H
#define VT_PLATFORM_PROFILE_H

#include "platform/wintypes.h"

// Copies at most size - 1 bytes of the value (or of def when the file,
// section or key is missing) into buf, NUL-terminated; returns the count
// copied. size 0 copies nothing and returns 0.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def,
                               LPSTR buf, DWORD size, LPCSTR fileName);

// Optional sign and leading decimal digits, wrapping at 32 bits; an empty or
// missing value gives def.
unsigned int GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int def,
                                   LPCSTR fileName);

#endif
