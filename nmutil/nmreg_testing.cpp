#include "nmutil/nmreg_testing.h"

#include <cstdio>
#include <memory>

#include "nmutil/nmregruncontext.h"
#include "platform/regfile_testing.h"

const char kRegProductKey[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]\r\n";
const char kRegClusterKey[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion\\Cluster]"
    "\r\n";
const char kRegRiraviKey[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion\\DoRadove]"
    "\r\n";

nmtest::TestInstallOptions NMregTestLayout() {
  nmtest::TestInstallOptions o;
  o.installDir = "";
  o.writeRegistry = false;
  o.makeEtc = false;
  o.context = [] { return std::make_unique<NMregRunContext>(); };
  return o;
}

std::string RegQuote(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string RegHex(const std::string& bytes) {
  std::string list;
  char byte[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The cast stops a signed char such as 0xE9 from widening to ffffffe9, which the four-byte
    // buffer would cut to "fff".
    std::snprintf(byte, sizeof(byte), "%02x",
                  static_cast<unsigned char>(bytes[i]));
    if (i > 0) list += ',';
    list += byte;
  }
  return list;
}

std::string RegSzHex(const std::string& text) {
  // "A" becomes hex(1):41,00.
  return "hex(1):" + RegHex(vtplat::Utf16Le(text));
}
