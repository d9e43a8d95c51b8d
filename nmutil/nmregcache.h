// The install-path caches of nmreg.cpp. Only nmreg.cpp fills them; the
// module's test support (nmreg_testing.h) empties them between scenarios.
// Nothing else touches them.
#ifndef VT_NMUTIL_NMREGCACHE_H
#define VT_NMUTIL_NMREGCACHE_H

namespace nmregcache {

constexpr unsigned int kCacheSize = 2048;

// A cache counts as loaded once its first byte is not zero. They are filled
// by the first successful read and never refreshed.
extern char s_szInstallDir[kCacheSize];
extern char s_szClusterInstallDir[kCacheSize];
extern char s_szDomainName[kCacheSize];
extern char s_szIniPath[kCacheSize];
extern char s_szFwIniPath[kCacheSize];
extern char s_szTraceDir[kCacheSize];

}  // namespace nmregcache

#endif
