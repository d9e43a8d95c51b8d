// A throw-away suite installation for the tests of every module. Linked
// from vt_platform_testing; never part of a program.
//
// The tree lives in a TempDir and goes with the object:
//   registry.reg                          (the registry file)
//   <installDir>/doradove/etc/vtnm.ini    ([TRACE], when asked for)
//   <installDir>/doradove/etc/vtnmfw.ini  (framework domains, when asked for)
//   work/                                 (when asked for)
// It writes files and the process environment, and runs the resets its
// options name (the caches of the modules above).
#ifndef VT_PLATFORM_TESTINSTALL_H
#define VT_PLATFORM_TESTINSTALL_H

#include <optional>
#include <string>
#include <vector>

#include "platform/testenv.h"

namespace vtplat {

// Sets (or, with a null value, unsets) one environment variable and puts
// back what stood before when the object goes.
class ScopedSetenv {
 public:
  ScopedSetenv(const std::string& name, const char* value);
  ~ScopedSetenv();
  ScopedSetenv(const ScopedSetenv&) = delete;
  ScopedSetenv& operator=(const ScopedSetenv&) = delete;

 private:
  std::string name_;
  std::string saved_;
  bool had_ = false;
};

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
  // Run in this order once the tree is laid out, and in the reverse order
  // before it goes: the process-wide caches and states of the modules
  // above (each module's test library offers its own), so that scenarios
  // never see each other.
  std::vector<void (*)()> resets;
};

class TestInstall {
 public:
  explicit TestInstall(
      const TestInstallOptions& options = TestInstallOptions());
  ~TestInstall();
  TestInstall(const TestInstall&) = delete;
  TestInstall& operator=(const TestInstall&) = delete;

  // The temp root, without a trailing slash.
  const std::string& root() const { return dir_.path(); }
  std::string Path(const std::string& rel) const { return dir_.File(rel); }
  std::string install() const;
  std::string work() const { return Path("work"); }
  std::string registry() const { return Path("registry.reg"); }
  std::string traceIni() const { return install() + "/doradove/etc/vtnm.ini"; }
  std::string fwIni() const { return install() + "/doradove/etc/vtnmfw.ini"; }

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
  // Writes root()/rel, creating the directories on the way.
  bool WriteFile(const std::string& rel, const std::string& bytes) const;

 private:
  bool Written(bool ok, const std::string& path) const;

  TempDir dir_;  // destroyed after the body of the destructor has run
  std::string installDir_;
  bool throwOnWriteFailure_;
  std::vector<void (*)()> resets_;
  std::string savedCwd_;
  std::optional<ScopedSetenv> registryEnv_;
};

}  // namespace vtplat

#endif
