// The registry, read from a .reg export file (VTSUITE_REGISTRY, default
// /etc/vtsuite/registry.reg). Results are Win32 codes. Read only.
#ifndef VT_PLATFORM_REGISTRY_H
#define VT_PLATFORM_REGISTRY_H

#include "platform/wintypes.h"

// Only HKEY_LOCAL_MACHINE is a valid root. Returns ERROR_SUCCESS and an open
// key in *result, ERROR_FILE_NOT_FOUND for a missing key,
// ERROR_INVALID_HANDLE for a bad root, ERROR_INVALID_PARAMETER for a null
// result pointer.
LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD options, REGSAM access,
                   PHKEY result);

// data null: only *cbData (the size) is returned. *cbData smaller than the
// value: ERROR_MORE_DATA with the needed size in *cbData. Missing value:
// ERROR_FILE_NOT_FOUND. type and reserved may be null.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD cbData);

// ERROR_SUCCESS, or ERROR_INVALID_HANDLE for an unknown or closed handle.
LONG RegCloseKey(HKEY key);

#endif
