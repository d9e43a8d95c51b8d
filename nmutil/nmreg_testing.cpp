#include "nmutil/nmreg_testing.h"

#include <cstring>

#include "nmutil/nmregcache.h"

void NMregResetCachesForTesting() {
  using namespace nmregcache;
  std::memset(s_szInstallDir, 0, kCacheSize);
  std::memset(s_szClusterInstallDir, 0, kCacheSize);
  std::memset(s_szDomainName, 0, kCacheSize);
  std::memset(s_szIniPath, 0, kCacheSize);
  std::memset(s_szFwIniPath, 0, kCacheSize);
  std::memset(s_szTraceDir, 0, kCacheSize);
}
