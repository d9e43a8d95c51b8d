#include "fwlib/fwtestinstall.h"

#include "nmutil/nmreg_testing.h"

namespace {

// The temp root is the installation itself, its registry names FW1.
vtplat::TestInstallOptions FwLayout() {
  vtplat::TestInstallOptions o;
  o.installDir = "";
  o.resets = {NMregResetCachesForTesting};
  return o;
}

}  // namespace

FwTestInstall::FwTestInstall() : vtplat::TestInstall(FwLayout()) {}

std::string FwTestInstall::Section(const std::string& domain,
                                   const std::string& reference,
                                   const std::string& extra) {
  return "[" + domain + "]\r\nQueryService=" + reference + "\r\n" + extra;
}
