// A throw-away installation for the framework tests: a temp directory
// named by the registry file that VTSUITE_REGISTRY points at while the
// object lives (domain FW1), with the framework ini below it. The
// install-path caches are emptied when it is laid out and when it goes.
// Tests only.
#ifndef VT_FWLIB_FWTESTINSTALL_H
#define VT_FWLIB_FWTESTINSTALL_H

#include <string>

#include "nmutil/nmtestinstall.h"

class FwTestInstall : public nmtest::TestInstall {
 public:
  FwTestInstall();

  // One domain section: QueryService=reference plus the given extra lines.
  static std::string Section(const std::string& domain,
                             const std::string& reference,
                             const std::string& extra = "");
};

#endif  // VT_FWLIB_FWTESTINSTALL_H
