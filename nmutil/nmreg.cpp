// Install paths and settings. Every lookup reads the registry or the ini
// file directly and keeps what it found in the caches in force
// (nmregruncontext.h), the process's own for the life of the process; nothing is traced here, because tracing itself reads
// its settings through these calls.
#include "nmutil/nmreg.h"

#include <cstdio>
#include <cstring>

#include "nmutil/nmregruncontext.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/wintypes.h"

namespace {

// The process's own: zero-initialised, so valid before any constructor.
NMregCaches g_processCaches;

constexpr unsigned int kCacheSize = NMregCaches::kSize;

const char kIniRelPath[] = "doradove\\etc\\vtnm.ini";
const char kFwIniRelPath[] = "doradove\\etc\\vtnmfw.ini";
const char kVarRelPath[] = "doradove\\var\\";

// Reads one value of key into cache as raw bytes. On success *count is the
// byte count returned and cache[*count] is zero. A value that fills the
// whole cache leaves no room for that zero and counts as too long. On any
// failure the cache is all zero again, so that a partial read can never be
// mistaken for a loaded cache.
bool ReadValueIntoCache(const char* keyPath, const char* valueName, char* cache,
                        DWORD* count) {
  std::memset(cache, 0, kCacheSize);
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  DWORD cb = kCacheSize;
  LONG rc = RegQueryValueExA(key, valueName, nullptr, nullptr,
                             reinterpret_cast<LPBYTE>(cache), &cb);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || cb >= kCacheSize) {
    std::memset(cache, 0, kCacheSize);
    return false;
  }
  cache[cb] = '\0';
  *count = cb;
  return true;
}

// Loads an installation directory into cache so that it ends in exactly the
// backslash that stands in for the value's terminator. A value stored
// without a terminator (or of zero bytes) gets the backslash appended
// instead of overwriting its last character.
bool LoadDirCache(const char* keyPath, const char* valueName, char* cache) {
  DWORD cb = 0;
  if (!ReadValueIntoCache(keyPath, valueName, cache, &cb)) return false;
  size_t len = strnlen(cache, cb);
  if (len + 1 >= kCacheSize) {
    std::memset(cache, 0, kCacheSize);
    return false;
  }
  cache[len] = '\\';
  cache[len + 1] = '\0';
  return true;
}

// Writes the cached directory, followed by relPath when given, into buf.
int ComposeDir(const char* cache, char* buf, unsigned int size,
               const char* relPath) {
  size_t dirLen = std::strlen(cache);
  if (relPath != nullptr) {
    if (dirLen + std::strlen(relPath) >= size) return 0;
    std::memset(buf, 0, size);
    std::snprintf(buf, size, "%s%s", cache, relPath);
    return 1;
  }
  if (dirLen >= size) return 0;
  std::memcpy(buf, cache, dirLen + 1);
  return 1;
}

}  // namespace

int NMregGetDomainName(char* buf, unsigned int size, const char* defaultName) {
  NMregCaches& c = NMregCurrentCaches();
  if (size > 0) std::memset(buf, 0, size);
  // A default that does not fit is left out rather than cut: the buffer
  // stays empty.
  if (defaultName != nullptr && defaultName[0] != '\0' &&
      std::strlen(defaultName) < size) {
    std::memcpy(buf, defaultName, std::strlen(defaultName) + 1);
  }

  if (c.szDomainName[0] == '\0') {
    DWORD cb = 0;
    if (!ReadValueIntoCache(NMREG_PRODUCT_KEY, "DomainName", c.szDomainName,
                            &cb)) {
      return 0;
    }
  }

  size_t len = std::strlen(c.szDomainName);
  if (len >= size) return 0;
  std::memcpy(buf, c.szDomainName, len + 1);
  return static_cast<int>(len);
}

int NMregGetInstallDir(char* buf, unsigned int size, const char* relPath) {
  NMregCaches& c = NMregCurrentCaches();
  if (c.szInstallDir[0] == '\0' &&
      !LoadDirCache(NMREG_PRODUCT_KEY, "DM FullPathName", c.szInstallDir)) {
    return 0;
  }
  return ComposeDir(c.szInstallDir, buf, size, relPath);
}

int NMregGetInstallDirEx(char* buf, unsigned int size, const char* relPath) {
  NMregCaches& c = NMregCurrentCaches();
  // Without a cluster value the ordinary directory answers; the cluster key
  // is tried again on the next call.
  if (c.szClusterInstallDir[0] == '\0' &&
      !LoadDirCache(NMREG_CLUSTER_KEY, "Cluster DM FullPathName",
                    c.szClusterInstallDir)) {
    return NMregGetInstallDir(buf, size, relPath);
  }
  return ComposeDir(c.szClusterInstallDir, buf, size, relPath);
}

int NMregGetVarDir(char* buf, unsigned int size, const char* fileName) {
  if (!NMregGetInstallDir(buf, size, kVarRelPath)) return 0;
  if (fileName == nullptr || fileName[0] == '\0') return 1;
  size_t dirLen = std::strlen(buf);
  size_t nameLen = std::strlen(fileName);
  if (dirLen + nameLen >= size) return 0;
  std::memcpy(buf + dirLen, fileName, nameLen + 1);
  return 1;
}

const char* NMiniGetPath() {
  NMregCaches& c = NMregCurrentCaches();
  if (c.szIniPath[0] == '\0') {
    NMregGetInstallDir(c.szIniPath, kCacheSize, kIniRelPath);
  }
  return c.szIniPath;
}

const char* NMiniGetFwPath() {
  NMregCaches& c = NMregCurrentCaches();
  if (c.szFwIniPath[0] == '\0') {
    NMregGetInstallDir(c.szFwIniPath, kCacheSize, kFwIniRelPath);
  }
  return c.szFwIniPath;
}

const char* NMiniGetTraceDir() {
  NMregCaches& c = NMregCurrentCaches();
  if (c.szTraceDir[0] == '\0') {
    const char* iniPath = NMiniGetPath();
    // Without an installation directory there is no ini file to read; an
    // empty file name must not send the reader looking elsewhere.
    if (iniPath[0] != '\0') {
      GetPrivateProfileStringA("TRACE", "dir", "", c.szTraceDir, kCacheSize,
                               iniPath);
    }
  }
  return c.szTraceDir;
}

namespace {

unsigned int ReadTraceInt(const char* key) {
  const char* iniPath = NMiniGetPath();
  if (iniPath[0] == '\0') return 0;
  return GetPrivateProfileIntA("TRACE", key, 0, iniPath);
}

}  // namespace

unsigned int NMiniGetTraceLevel() { return ReadTraceInt("level"); }
unsigned int NMiniGetTraceSize() { return ReadTraceInt("size"); }
unsigned int NMiniGetTraceOriginal() { return ReadTraceInt("original"); }

NMregCaches& NMregCurrentCaches() {
  NMregRunContext* run = vtplat::RunScope::Find<NMregRunContext>(
      [](NMregRunContext& c) { return c.regCaches() != nullptr; });
  return run ? *run->regCaches() : g_processCaches;
}
