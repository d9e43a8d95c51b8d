// The registry, read from a .reg export file (VTSUITE_REGISTRY, default
// /etc/vtsuite/registry.reg). Results are Win32 codes. Read only.
// The file is read (through the current Env) at each RegOpenKeyExA; an
// open key keeps the values the file had then. A missing or unreadable
// file, or one without an export header, is an empty registry. Handles are
// safe to use from several threads.
#ifndef VT_PLATFORM_REGISTRY_H
#define VT_PLATFORM_REGISTRY_H

#include "platform/wintypes.h"

#include <string>

// Only HKEY_LOCAL_MACHINE is a valid root. Returns ERROR_SUCCESS and an open
// key in *result (the caller closes it with RegCloseKey),
// ERROR_FILE_NOT_FOUND for a missing key, ERROR_INVALID_HANDLE for a bad
// root, ERROR_INVALID_PARAMETER for a null result pointer. On failure
// *result is null. A null or empty subKey opens the root itself. options
// and access are not checked.
LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD options, REGSAM access,
                   PHKEY result);

// data null: only *cbData (the size) is returned. *cbData smaller than the
// value: ERROR_MORE_DATA with the needed size in *cbData (data untouched).
// Missing value: ERROR_FILE_NOT_FOUND. Unknown or closed key:
// ERROR_INVALID_HANDLE. data without cbData: ERROR_INVALID_PARAMETER.
// A null or empty valueName is the default value. The data, and the sizes
// above, are the value as ReadRegKey (regfile.h) gives it: text in UTF-8,
// so a string type that a Version 5.00 file stores as UTF-16LE is counted
// after conversion. No terminator is added beyond those stored. type and
// reserved may be null.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD cbData);

// ERROR_SUCCESS, or ERROR_INVALID_HANDLE for an unknown or closed handle.
// Closing HKEY_LOCAL_MACHINE succeeds and does nothing.
LONG RegCloseKey(HKEY key);

// What RegRegistryFileState says of a file that was read but is no export.
#define REG_FILE_NOT_AN_EXPORT (-1)

namespace vtplat {

// The registry file as the next RegOpenKeyExA reads it, for a caller that
// must say why a value could not be found. Stores the path in the form it
// is opened in (the environment's or the default, backslashes mapped) in
// *path and returns 0 when the file reads as an export,
// REG_FILE_NOT_AN_EXPORT when it was read but does not start with an
// export header (an empty file included), or the errno value of the failed
// read (ENOENT missing, EACCES, EISDIR a directory, ...). path may be null.
int RegRegistryFileState(std::string* path);

}  // namespace vtplat

#endif
