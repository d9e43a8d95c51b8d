// The generic registry layer, the work-directory lookup and the address
// converters. Failures are traced through NMtrcPrint4 (source ".\nmutil").
#ifndef VT_NMUTIL_NMREGUTIL_H
#define VT_NMUTIL_NMREGUTIL_H

#include "mx/mxstr.h"
#include "platform/wintypes.h"

#define NMREG_KEY_PRODUCT 0
#define NMREG_KEY_CLUSTER 1
#define NMREG_KEY_RIRAVI 2

#define NMPO_DIR_SV 0
#define NMPO_DIR_PM 1
#define NMPO_DIR_TMP 2

int NMregOpenKey(CString subKey, HKEY* key);
int NMregQueryDword(HKEY key, CString valueName, DWORD* value);
int NMregQueryString(HKEY key, CString valueName, CString* value);
int NMregCloseKey(HKEY key);
int NMregGetDword(unsigned short selector, CString valueName, DWORD* value);
int NMregGetString(unsigned short selector, CString valueName, CString* value);
int NMPO_RootDir(unsigned short kind, CString* dir);
int NMinetAddr(const char* text, DWORD* addr);
int NMinetNtoa(DWORD addr, char* text);

#endif
