// Install paths and settings: cached registry lookups, ini paths and the
// [TRACE] readers. Fails silently (0 / empty text); traces nothing, so the
// trace module can stand on it.
//
// Every registry read opens the key under HKEY_LOCAL_MACHINE with KEY_READ
// and closes it again within the call; values are taken as bytes whatever
// their stored type; nothing is written. What a lookup finds is kept in a
// 2048-byte cache of the run context in force (nmregruncontext.h; the
// process's own in a program), filled by the first successful read and
// never refreshed; while a cache is empty every call reads again. The
// caches are not locked: call these from one thread.
#ifndef VT_NMUTIL_NMREG_H
#define VT_NMUTIL_NMREG_H

#define NMREG_PRODUCT_KEY "SOFTWARE\\Corvane\\VtSuite\\CurrentVersion"
#define NMREG_CLUSTER_KEY "SOFTWARE\\Corvane\\VtSuite\\CurrentVersion\\Cluster"
#define NMREG_RIRAVI_KEY "SOFTWARE\\Corvane\\VtSuite\\CurrentVersion\\DoRadove"

// buf holds size bytes (size may be 0). All size bytes are zeroed, then
// defaultName (null or empty: none) is copied in when it fits with its
// terminator. Returns the length of "DomainName" (product key), copied into
// buf with its terminator, when it is below size; otherwise 0, and buf keeps
// the default. An empty "DomainName" gives 0 and an empty text in buf.
int NMregGetDomainName(char* buf, unsigned int size, const char* defaultName);

// buf holds size bytes. Returns 1 with buf holding the installation
// directory ("DM FullPathName", always ending in a backslash) followed by
// relPath (may be null); 0 when the value is missing or too long or the
// result does not fit below size. On failure buf is not touched.
int NMregGetInstallDir(char* buf, unsigned int size, const char* relPath);

// As NMregGetInstallDir, from "Cluster DM FullPathName" of the cluster key;
// without that key or value it answers exactly as NMregGetInstallDir.
int NMregGetInstallDirEx(char* buf, unsigned int size, const char* relPath);

// Returns 1 with buf holding the installation directory + "doradove\var\"
// and fileName (null or empty: none) appended; 0 when there is no
// installation directory or the result does not fit below size (buf may then
// hold the bare var directory).
int NMregGetVarDir(char* buf, unsigned int size, const char* fileName);

// The full path of the main ini file (installation directory +
// "doradove\etc\vtnm.ini"), or "" without an installation directory. The
// text lives in a cache as long as the run context whose cache it is (the
// process, in a program); never null.
const char* NMiniGetPath();
// The same for "doradove\etc\vtnmfw.ini", the framework's ini file.
const char* NMiniGetFwPath();
// [TRACE] "dir" of the main ini file, or ""; cached like the paths.
const char* NMiniGetTraceDir();
// [TRACE] "level", "size" and "original": read on every call, 0 when the
// file, section or key is missing.
unsigned int NMiniGetTraceLevel();
unsigned int NMiniGetTraceSize();
unsigned int NMiniGetTraceOriginal();

#endif
