// Stream files with Windows text-mode semantics.
#ifndef VT_PLATFORM_TEXTIO_H
#define VT_PLATFORM_TEXTIO_H

#include <cstdio>

// fopen for the system's use. The path is in the suite's notation (mapped).
// A mode without 'b' ("wt", "at+", "rt", "a", ...) gives a text-mode stream:
// output stores each LF as CR LF, input reads CR LF as LF. A mode with 'b'
// passes bytes unchanged. The 't' letter is accepted and means text.
// Returns a real FILE* (fgets, fputs, fwrite, fseek, fclose all work), or
// null with errno set as the underlying open left it.
FILE* vt_fopen(const char* path, const char* mode);

#endif
