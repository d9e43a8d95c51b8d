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

// vt_fopen for a file that must be a regular file, at a path where others
// may have planted something: a symbolic link at path is never followed,
// the open never waits (a FIFO, a device), and anything but a regular file
// fails (ELOOP for a link, EISDIR for a directory, ENXIO otherwise) and is
// left as it was. mode may also carry 'x' after its first letter: the file
// must not exist yet (EEXIST). Null with errno set on failure.
FILE* vt_fopen_regular(const char* path, const char* mode);

// The stream of mode (as vt_fopen takes it, 'x' allowed) over raw, a binary
// stream the Env opened: raw itself when mode has 'b', else a text-mode
// stream that owns raw (fclose closes both; raw is then unbuffered, so that
// a failed write shows at the call that made it). On failure null with
// errno set, and raw closed.
FILE* vt_fadopt(FILE* raw, const char* mode);

#endif
