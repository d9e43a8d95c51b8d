// A throw-away suite installation for the tests of every module from here
// up, in vt_nmutil_testing (never part of a program). The layout is the
// one the install-path lookups read:
//   registry.reg                          (the registry file)
//   <installDir>/doradove/etc/vtnm.ini    ([TRACE], when asked for)
//   <installDir>/doradove/etc/vtnmfw.ini  (framework domains, when asked for)
//   work/                                 (when asked for)
// The tree lives in a vtplat::TestTree and goes with the object. It writes
// files and the process environment, and binds the run context its
// options make (fresh caches of the modules above) while it lives.
#ifndef VT_NMUTIL_NMTESTINSTALL_H
#define VT_NMUTIL_NMTESTINSTALL_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runcontext.h"
#include "platform/testtree.h"

namespace nmtest {

struct TestInstallOptions {
  // The directory "DM FullPathName" names, relative to the root; "" is the
  // root itself.
  std::string installDir = "install";
  // Writes the product key on construction; false leaves no registry file.
  bool writeRegistry = true;
  // The DomainName of that key; "" leaves the value out.
  std::string domain = "FW1";
  // Bodies of the inis written on construction; none: no file.
  std::optional<std::string> traceSection;  // below "[TRACE]\r\n"
  std::optional<std::string> fwIni;
  // Creates the doradove/etc directory even when no ini is written.
  bool makeEtc = true;
  // Creates work/; enterWork also makes it the current directory while the
  // object lives (the previous one is restored).
  bool makeWork = false;
  bool enterWork = false;
  // Points VTSUITE_REGISTRY at the registry file while the object lives.
  bool setRegistryEnv = true;
  // A writer that cannot write throws std::runtime_error instead of
  // returning false (for tests that cannot go on without their files).
  bool throwOnWriteFailure = false;
  // Makes the run context bound once the tree is laid out and unbound
  // before it goes (none: no context of its own). A fresh context of a
  // module's layer brings that module's caches and state as at process
  // start (each module's test library offers its layout), so that
  // scenarios never see each other.
  std::function<std::unique_ptr<vtplat::RunContext>()> context;
};

class TestInstall : public vtplat::TestTree {
 public:
  explicit TestInstall(
      const TestInstallOptions& options = TestInstallOptions());
  ~TestInstall();
  TestInstall(const TestInstall&) = delete;
  TestInstall& operator=(const TestInstall&) = delete;

  // Absolute paths of the layout's parts.
  std::string install() const;
  std::string work() const;
  std::string registry() const;
  std::string traceIni() const;
  std::string fwIni() const;

  // Each writer replaces its file and returns false when it cannot.
  // The registry file: the export header followed by body as it stands.
  bool WriteRegistryText(const std::string& body) const;
  // The product key with these value lines, e.g. "\"DomainName\"=\"FW1\"".
  bool WriteRegistry(const std::vector<std::string>& productValues) const;
  // The product key with the install directory and DomainName=domain
  // ("" leaves DomainName out).
  bool WriteRegistryDomain(const std::string& domain) const;
  void RemoveRegistry() const;
  bool WriteTraceIni(const std::string& traceSection) const;
  bool WriteFwIni(const std::string& body) const;

 private:
  std::string installDir_;
  // The bound context; last, so that it is unbound before the rest goes.
  std::unique_ptr<vtplat::RunContext> context_;
  std::optional<vtplat::RunScope> scope_;
};

}  // namespace nmtest

#endif
