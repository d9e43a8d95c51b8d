#include "roster/rostertest_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

RosterTempDir::RosterTempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") +
                     "/vtroster-test-XXXXXX";
  if (mkdtemp(&tmpl[0]) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = tmpl;
}

RosterTempDir::~RosterTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string RosterReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

void RosterWriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool RosterFileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}
