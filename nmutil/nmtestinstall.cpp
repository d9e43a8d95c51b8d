#include "nmutil/nmtestinstall.h"

namespace nmtest {

namespace {

const char kRegistryFile[] = "registry.reg";
const char kWorkDir[] = "work";
// Below the installation directory.
const char kEtcDir[] = "doradove/etc";
const char kTraceIni[] = "doradove/etc/vtnm.ini";
const char kFwIni[] = "doradove/etc/vtnmfw.ini";

// rel below the installation directory, as a path relative to the root.
std::string InstallRel(const std::string& installDir, const std::string& rel) {
  // "install" gives "install/doradove/etc"; an empty installDir gives "doradove/etc", without a
  // leading slash that would make the path absolute.
  return installDir.empty() ? rel : installDir + "/" + rel;
}

vtplat::TestTreeOptions TreeOf(const TestInstallOptions& o) {
  vtplat::TestTreeOptions t;
  if (o.makeEtc) t.dirs.push_back(InstallRel(o.installDir, kEtcDir));
  // Entering work/ needs the directory to exist, so enterWork creates it even when makeWork is
  // false.
  if (o.makeWork || o.enterWork) t.dirs.push_back(kWorkDir);
  if (o.setRegistryEnv)
    t.envPaths.emplace_back("VTSUITE_REGISTRY", kRegistryFile);
  if (o.enterWork) t.enterDir = kWorkDir;
  t.throwOnWriteFailure = o.throwOnWriteFailure;
  return t;
}

}  // namespace

TestInstall::TestInstall(const TestInstallOptions& o)
    : vtplat::TestTree(TreeOf(o)), installDir_(o.installDir) {
  if (o.writeRegistry) WriteRegistryDomain(o.domain);
  if (o.traceSection) WriteTraceIni(*o.traceSection);
  if (o.fwIni) WriteFwIni(*o.fwIni);
  if (o.context) {
    context_ = o.context();
    scope_.emplace(*context_);
  }
}

TestInstall::~TestInstall() = default;

std::string TestInstall::install() const {
  return installDir_.empty() ? root() : Path(installDir_);
}

std::string TestInstall::work() const { return Path(kWorkDir); }

std::string TestInstall::registry() const { return Path(kRegistryFile); }

std::string TestInstall::traceIni() const {
  return Path(InstallRel(installDir_, kTraceIni));
}

std::string TestInstall::fwIni() const {
  return Path(InstallRel(installDir_, kFwIni));
}

bool TestInstall::WriteRegistryText(const std::string& body) const {
  // Without this first line the file would not count as an export, and NMregExplainValue would
  // report it as not a registry file.
  return WriteFile(kRegistryFile,
                   "Windows Registry Editor Version 5.00\r\n\r\n" + body);
}

bool TestInstall::WriteRegistry(const std::vector<std::string>& values) const {
  std::string text =
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]\r\n";
  for (const std::string& v : values) text += v + "\r\n";
  return WriteRegistryText(text);
}

bool TestInstall::WriteRegistryDomain(const std::string& domain) const {
  std::vector<std::string> values = {"\"DM FullPathName\"=\"" + install() +
                                     "\""};
  // Leaving the line out makes the value missing, which NMregExplainValue words differently from a
  // value that is present but empty.
  if (!domain.empty()) values.push_back("\"DomainName\"=\"" + domain + "\"");
  return WriteRegistry(values);
}

void TestInstall::RemoveRegistry() const { RemoveFile(kRegistryFile); }

bool TestInstall::WriteTraceIni(const std::string& traceSection) const {
  // The section is appended as it stands, so the caller supplies the line ends, as in
  // "original=1\r\n".
  return WriteFile(InstallRel(installDir_, kTraceIni),
                   "[TRACE]\r\n" + traceSection);
}

bool TestInstall::WriteFwIni(const std::string& body) const {
  return WriteFile(InstallRel(installDir_, kFwIni), body);
}

}  // namespace nmtest
