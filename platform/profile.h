// Private profile (ini file) readers with Windows semantics. The file
// (path in the suite's notation) is read through the current Env at each
// call; a missing or unreadable file gives the default. Lines end at LF,
// CR LF, a lone CR or a NUL byte; names compare without regard to ASCII
// case; blanks (space, tab) around names and values are dropped, and so
// is one matching pair of quotes around a value; ';' starts a comment
// line; only the first section of a name is searched and the first
// occurrence of a key in it counts. A line starting with '[' but without
// ']', or a line without '=', is neither a section nor a key and is
// ignored. Both calls are safe from several threads.
#ifndef VT_PLATFORM_PROFILE_H
#define VT_PLATFORM_PROFILE_H

#include "platform/wintypes.h"

#include <string>

// Copies at most size - 1 bytes of the value (or of def when the file,
// section or key is missing; a null def is "", and trailing blanks of def
// are dropped) into buf, NUL-terminated; returns the count copied. size 0
// or a null buf copies nothing and returns 0. When the default is used,
// GetLastError() is ERROR_FILE_NOT_FOUND.
// A null key lists the key names of the section, a null section the
// section names: each name ends in a NUL and the list in one more; the
// count excludes the last NUL. A list that does not fit is cut, ends in
// two NULs, and the result is size - 2.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def,
                               LPSTR buf, DWORD size, LPCSTR fileName);

// Optional sign and leading decimal digits, wrapping at 32 bits ("12abc"
// is 12, "abc" is 0, "-1" is 4294967295); an empty or missing value (or a
// null section or key) gives def.
unsigned int GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int def,
                                   LPCSTR fileName);

namespace vtplat {

// Whether the ini file fileName (suite notation) can be read, for a caller
// that must say why a value was not found: stores the path in the form the
// readers open it (backslashes mapped) in *opened (may be null) and
// returns 0 when the file reads, or the errno value of the failed read
// (ENOENT missing, EACCES, EISDIR a directory, ...).
int ProfileFileState(const char* fileName, std::string* opened);

}  // namespace vtplat

#endif
