#include "fwlib/fwtestinstall.h"

#include "nmutil/nmreg_testing.h"

namespace {

// The temp root is the installation itself, its registry names FW1.
nmtest::TestInstallOptions FwLayout() {
  nmtest::TestInstallOptions o;
  o.installDir = "";
  o.resets = {NMregResetCachesForTesting};
  return o;
}

}  // namespace

FwTestInstall::FwTestInstall() : nmtest::TestInstall(FwLayout()) {}

std::string FwTestInstall::Section(const std::string& domain,
                                   const std::string& reference,
                                   const std::string& extra) {
  return "[" + domain + "]\r\nQueryService=" + reference + "\r\n" + extra;
}
