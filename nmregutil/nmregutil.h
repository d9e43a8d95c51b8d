// The generic registry layer, the work-directory lookup and the address
// converters. Failures are traced through NMtrcPrint4 (source ".\nmutil",
// level 1); a failed call leaves the caller's output unchanged. Keys are
// opened under HKEY_LOCAL_MACHINE with KEY_READ; nothing is written.
#ifndef VT_NMREGUTIL_NMREGUTIL_H
#define VT_NMREGUTIL_NMREGUTIL_H

#include "mx/mxstr.h"
#include "platform/wintypes.h"

// Key selectors of NMregGetDword / NMregGetString.
#define NMREG_KEY_PRODUCT 0  // NMREG_PRODUCT_KEY
#define NMREG_KEY_CLUSTER 1  // NMREG_CLUSTER_KEY
#define NMREG_KEY_RIRAVI 2   // NMREG_RIRAVI_KEY

// Work-directory kinds of NMPO_RootDir.
#define NMPO_DIR_SV 0   // <nm dir>\po\sv
#define NMPO_DIR_PM 1   // <nm dir>\po\pm
#define NMPO_DIR_TMP 2  // <nm dir>\tmp

// 1 and the open key in *key (the caller closes it with NMregCloseKey), or
// 0 (traced) when RegOpenKeyExA fails.
int NMregOpenKey(CString subKey, HKEY* key);
// 1 and the value's first 4 bytes in *value, whatever its type (a shorter
// value reads zero-extended); 0 (traced) for a missing or longer value.
int NMregQueryDword(HKEY key, CString valueName, DWORD* value);
// 1 and the value's text in *value; 0 (traced) for a missing value or one of
// 260 bytes or more.
int NMregQueryString(HKEY key, CString valueName, CString* value);
// 1, or 0 (traced) when RegCloseKey fails.
int NMregCloseKey(HKEY key);
// Open the selected key, query, close. 1 only when all three succeeded; a
// selector other than 0, 1, 2 gives 0 without a trace.
int NMregGetDword(unsigned short selector, CString valueName, DWORD* value);
int NMregGetString(unsigned short selector, CString valueName, CString* value);
// 1 with *dir the work directory of kind below the network manager's
// directory (cluster-aware installation directory + "DoRadove"); 0 (traced)
// without an installation directory, 0 (not traced) for an unknown kind.
int NMPO_RootDir(unsigned short kind, CString* dir);
// text must not be null. 1 with the address in network byte order; 0
// (traced) when inet_addr refuses it, which includes 255.255.255.255.
int NMinetAddr(const char* text, DWORD* addr);
// text holds at least 16 bytes. 1 with the dotted form; 0 (traced) when
// inet_ntoa fails.
int NMinetNtoa(DWORD addr, char* text);

#endif
