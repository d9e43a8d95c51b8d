// Install paths and settings: cached registry lookups, ini paths and the
// [TRACE] readers. Fails silently (0 / empty text); traces nothing, so the
// trace module can stand on it.
#ifndef VT_NMUTIL_NMREG_H
#define VT_NMUTIL_NMREG_H

#define NMREG_PRODUCT_KEY "SOFTWARE\\Corvane\\VtSuite\\CurrentVersion"
#define NMREG_CLUSTER_KEY "SOFTWARE\\Corvane\\VtSuite\\CurrentVersion\\Cluster"
#define NMREG_RIRAVI_KEY "SOFTWARE\\Corvane\\VtSuite\\CurrentVersion\\DoRadove"

int NMregGetDomainName(char* buf, unsigned int size, const char* defaultName);
int NMregGetInstallDir(char* buf, unsigned int size, const char* relPath);
int NMregGetInstallDirEx(char* buf, unsigned int size, const char* relPath);
int NMregGetVarDir(char* buf, unsigned int size, const char* fileName);

const char* NMiniGetPath();
const char* NMiniGetFwPath();
const char* NMiniGetTraceDir();
unsigned int NMiniGetTraceLevel();
unsigned int NMiniGetTraceSize();
unsigned int NMiniGetTraceOriginal();

#endif
