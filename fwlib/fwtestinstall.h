// A throw-away installation for the framework tests: a temp directory
// named by the registry file that VTSUITE_REGISTRY points at while the
// object lives, with the framework ini below it. The install-path caches
// are emptied on construction and destruction. Tests only.
#ifndef VT_FWLIB_FWTESTINSTALL_H
#define VT_FWLIB_FWTESTINSTALL_H

#include <string>

#include "platform/testinstall.h"

class FwTestInstall {
 public:
  FwTestInstall();
  ~FwTestInstall();
  FwTestInstall(const FwTestInstall&) = delete;
  FwTestInstall& operator=(const FwTestInstall&) = delete;

  const std::string& dir() const { return m_install.root(); }
  // Writes <dir>/doradove/etc/vtnmfw.ini with text.
  void WriteFwIni(const std::string& text) const;
  // One domain section: QueryService=reference plus the given extra lines.
  static std::string Section(const std::string& domain,
                             const std::string& reference,
                             const std::string& extra = "");

 private:
  vtplat::TestInstall m_install;
};

#endif  // VT_FWLIB_FWTESTINSTALL_H
