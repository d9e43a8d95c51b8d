/*
 * Supplies the layout with which the base class lays out a framework test installation, and builds
 * the text of ini sections for it.
 */
#include "fwlib/fwtestinstall.h"

#include <memory>

#include "nmutil/nmregruncontext.h"

namespace {

// The temp root is the installation itself, its registry names FW1.
nmtest::TestInstallOptions FwLayout() {
  nmtest::TestInstallOptions o;
  o.installDir = "";
  o.context = [] { return std::make_unique<NMregRunContext>(); };
  return o;
}

}  // namespace

FwTestInstall::FwTestInstall() : nmtest::TestInstall(FwLayout()) {}

std::string FwTestInstall::Section(const std::string& domain,
                                   const std::string& reference,
                                   const std::string& extra) {
  // The extra text is appended as it stands, so its lines must bring their own line ends.
  return "[" + domain + "]\r\nQueryService=" + reference + "\r\n" + extra;
}
