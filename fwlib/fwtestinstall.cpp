#include "fwlib/fwtestinstall.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "nmutil/nmreg_testing.h"

FwTestInstall::FwTestInstall() : m_hadEnv(false) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vtfwXXXXXX";
  if (mkdtemp(&pattern[0]) != nullptr) m_dir = pattern;
  std::filesystem::create_directories(m_dir + "/doradove/etc");
  std::ofstream(m_dir + "/registry.reg")
      << "Windows Registry Editor Version 5.00\r\n\r\n"
      << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]\r\n"
      << "\"DM FullPathName\"=\"" << m_dir << "\"\r\n"
      << "\"DomainName\"=\"FW1\"\r\n";
  if (const char* old = std::getenv("VTSUITE_REGISTRY")) {
    m_hadEnv = true;
    m_savedEnv = old;
  }
  setenv("VTSUITE_REGISTRY", (m_dir + "/registry.reg").c_str(), 1);
  NMregResetCachesForTesting();
}

FwTestInstall::~FwTestInstall() {
  if (m_hadEnv)
    setenv("VTSUITE_REGISTRY", m_savedEnv.c_str(), 1);
  else
    unsetenv("VTSUITE_REGISTRY");
  NMregResetCachesForTesting();
  std::error_code ignored;
  if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
}

void FwTestInstall::WriteFwIni(const std::string& text) const {
  std::ofstream(m_dir + "/doradove/etc/vtnmfw.ini") << text;
}

std::string FwTestInstall::Section(const std::string& domain,
                                   const std::string& reference,
                                   const std::string& extra) {
  return "[" + domain + "]\r\nQueryService=" + reference + "\r\n" + extra;
}
