#include "nmutil/nmutil_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "nmutil/nmreg_testing.h"

namespace fs = std::filesystem;

TempInstall::TempInstall() : hadRegistryEnv_(false) {
  std::string pattern = (fs::temp_directory_path() / "nmutil.XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = buf.data();
  registry_ = dir_ + "/registry.reg";
  if (const char* old = std::getenv("VTSUITE_REGISTRY")) {
    hadRegistryEnv_ = true;
    savedRegistryEnv_ = old;
  }
  setenv("VTSUITE_REGISTRY", registry_.c_str(), 1);
  NMregResetCachesForTesting();
}

TempInstall::~TempInstall() {
  NMregResetCachesForTesting();
  if (hadRegistryEnv_) {
    setenv("VTSUITE_REGISTRY", savedRegistryEnv_.c_str(), 1);
  } else {
    unsetenv("VTSUITE_REGISTRY");
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void TempInstall::WriteRegistry(const std::string& body) const {
  std::ofstream out(registry_, std::ios::binary | std::ios::trunc);
  out << "Windows Registry Editor Version 5.00\r\n\r\n" << body;
}

void TempInstall::RemoveRegistry() const { std::remove(registry_.c_str()); }

void TempInstall::WriteFile(const std::string& relPath,
                            const std::string& text) const {
  fs::path path = fs::path(dir_) / relPath;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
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
    std::snprintf(byte, sizeof(byte), "%02x",
                  static_cast<unsigned char>(bytes[i]));
    if (i > 0) list += ',';
    list += byte;
  }
  return list;
}
