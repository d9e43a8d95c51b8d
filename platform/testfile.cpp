/*
 * Moves whole files between disk and strings through binary streams, and asks the system about a
 * path without opening it.
 */
#include "platform/testfile.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace vtplat {

const char kMissingFile[] = "<missing>";

std::string ReadFileBytes(const std::string& path, const std::string& missing) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return missing;
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // close has flushed the buffer by now, so a write that failed only at that point still gives
  // false.
  return static_cast<bool>(out);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

long long FileSize(const std::string& path) {
  struct stat st;
  // stat follows links, so a dangling link gives -1 here while FileExists, which uses lstat, gives
  // true.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size)
                                        : -1;
}

}  // namespace vtplat
