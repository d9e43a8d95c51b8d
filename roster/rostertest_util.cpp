/*
 * Reads and writes whole files in binary mode, so tests compare exact bytes, and tests with stat
 * whether a path exists, which a directory satisfies too.
 */
#include "roster/rostertest_util.h"

#include <fstream>
#include <iterator>
#include <sys/stat.h>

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
