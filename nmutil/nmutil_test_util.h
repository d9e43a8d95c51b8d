// A throw-away installation for the nmutil tests: a temp directory holding
// the registry file (VTSUITE_REGISTRY points at it while the object lives)
// and whatever files a test lays out below it. The install-path caches are
// emptied on construction and destruction so that scenarios never see each
// other's lookups.
#ifndef VT_NMUTIL_NMUTIL_TEST_UTIL_H
#define VT_NMUTIL_NMUTIL_TEST_UTIL_H

#include <string>

#include "platform/testinstall.h"

class TempInstall {
 public:
  TempInstall();
  ~TempInstall();
  TempInstall(const TempInstall&) = delete;
  TempInstall& operator=(const TempInstall&) = delete;

  // The temp directory, in '/' notation, without a trailing slash.
  const std::string& dir() const { return install_.root(); }
  const std::string& registryPath() const { return registry_; }

  // Writes the registry file: the export header followed by body.
  void WriteRegistry(const std::string& body) const;
  void RemoveRegistry() const;
  // Writes dir()/relPath, creating the directories on the way.
  void WriteFile(const std::string& relPath, const std::string& text) const;

 private:
  vtplat::TestInstall install_;
  std::string registry_;
};

// A .reg string literal for text: backslashes and quotes escaped.
std::string RegQuote(const std::string& text);
// A hex(N): byte list for bytes ("" for none).
std::string RegHex(const std::string& bytes);
// A REG_SZ in hex as a Version 5.00 export lists it: "hex(1):" and the
// UTF-16LE units of text (UTF-8), with no terminator added.
std::string RegSzHex(const std::string& text);

#endif
