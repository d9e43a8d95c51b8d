// Win32 file services over POSIX. Paths are in the suite's notation.
// Each failing call sets the thread's last error to a Win32 code.
#ifndef VT_PLATFORM_FILEAPI_H
#define VT_PLATFORM_FILEAPI_H

#include "platform/wintypes.h"

#include <cstdint>

#include <sys/stat.h>

// Returns TRUE when the file was removed; FALSE with GetLastError() set
// (2 missing, 3 missing directory, 5 no access or a directory).
BOOL DeleteFileA(LPCSTR path);

// Copies from to to. failIfExists TRUE refuses an existing target (80).
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);

// Creates one directory level; the parent must exist. An existing entry of
// that name fails with ERROR_ALREADY_EXISTS (183). The attributes pointer is
// accepted for signature compatibility and ignored (may be null).
BOOL CreateDirectoryA(LPCSTR path, void* securityAttributes);

// Renames from to to in one step; with MOVEFILE_REPLACE_EXISTING an existing
// target is replaced atomically (rename(2)).
#define MOVEFILE_REPLACE_EXISTING 0x1
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);

DWORD GetLastError();
void SetLastError(DWORD code);

// Maps an errno value to the Win32 code the same failure has on Windows.
DWORD VtWin32FromErrno(int err);

// The runtime's file status query, 32-bit size form.
struct _stat64i32 {
  uint32_t st_mode;
#ifdef st_mtime
  // glibc defines st_mtime as a macro for st_mtim.tv_sec; this layout lets
  // "st.st_mtime" read the same whether or not <sys/stat.h> came first.
  struct {
    int64_t tv_sec;
  } st_mtim;
#else
  int64_t st_mtime;
#endif
  int32_t st_size;  // truncated to 32 bits, as the runtime's form is
};
// Returns 0 and fills st on success, -1 with errno set on failure.
// st_mode carries S_IFDIR or S_IFREG (the runtime's _S_IFDIR/_S_IFREG have
// the same values); st_mtime is 0 when the Env cannot tell it.
int _stat64i32(const char* path, struct _stat64i32* st);

// _stat64i32 of the entry itself, for places where others may have planted
// something: a symbolic link at path is described, never followed. st_mode
// carries the kind (S_IFREG, S_IFDIR, S_IFLNK, or S_IFIFO for anything else:
// a FIFO, a socket, a device) and the entry's permission bits. Returns 0,
// or -1 with errno set.
int VtLinkStatus(const char* path, struct _stat64i32* st);

#endif
