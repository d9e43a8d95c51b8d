/*
 * Gives tests a temp directory whose registry file they write themselves, with empty lookup caches
 * at both ends of its life. TempInstall leaves the file work to install_, while the Reg functions
 * build pieces of the text passed to WriteRegistry.
 */
#include "nmutil/nmutil_test_util.h"

#include <cstdio>

#include "nmutil/nmreg_testing.h"
#include "platform/regfile_testing.h"

namespace {

// Only the registry file, written by each test, right in the temp root.
vtplat::TestInstallOptions BareRoot() {
  vtplat::TestInstallOptions o;
  o.installDir = "";
  o.writeRegistry = false;
  o.makeEtc = false;
  return o;
}

}  // namespace

TempInstall::TempInstall()
    : install_(BareRoot()), registry_(install_.registry()) {
  NMregResetCachesForTesting();
}

TempInstall::~TempInstall() { NMregResetCachesForTesting(); }

void TempInstall::WriteRegistry(const std::string& body) const {
  install_.WriteRegistryText(body);
}

void TempInstall::RemoveRegistry() const { install_.RemoveRegistry(); }

void TempInstall::WriteFile(const std::string& relPath,
                            const std::string& text) const {
  install_.WriteFile(relPath, text);
}

std::string RegQuote(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    // The escape goes in before the character: C:\x becomes "C:\\x".
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string RegHex(const std::string& bytes) {
  std::string list;
  char byte[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Without the cast a byte from 0x80 up could be sign-extended, so that 0xe9 would start as
    // "fff" instead of "e9".
    std::snprintf(byte, sizeof(byte), "%02x",
                  static_cast<unsigned char>(bytes[i]));
    if (i > 0) list += ',';
    list += byte;
  }
  return list;
}

std::string RegSzHex(const std::string& text) {
  return "hex(1):" + RegHex(vtplat::Utf16Le(text));
}
