#include "fuzz/memenv.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

FILE* MemoryFileEnv::OpenFile(const char* path, const char* mode) {
  auto it = files_.find(path);
  if (it == files_.end()) return EnvWrapper::OpenFile(path, mode);
  if (std::strpbrk(mode, "wa+") != nullptr) {
    errno = EACCES;
    return nullptr;
  }
  // fmemopen refuses an empty buffer on some C libraries; /dev/null reads
  // as the same empty file.
  if (it->second.empty()) return std::fopen("/dev/null", "rb");
  return fmemopen(&it->second[0], it->second.size(), "rb");
}

int MemoryFileEnv::ReadWholeFile(const char* path, char** out, size_t* len) {
  auto it = files_.find(path);
  if (it == files_.end()) return EnvWrapper::ReadWholeFile(path, out, len);
  // Exactly the bytes, with no terminator behind them, as the real read
  // gives them: a reader that runs past the end shows under ASan.
  size_t n = it->second.size();
  char* copy = static_cast<char*>(std::malloc(n == 0 ? 1 : n));
  if (copy == nullptr) return ENOMEM;
  if (n != 0) std::memcpy(copy, it->second.data(), n);
  *out = copy;
  *len = it->second.size();
  return 0;
}

int MemoryFileEnv::FileStatus(const char* path, uint64_t* size, bool* isDir,
                              int64_t* mtime) {
  auto it = files_.find(path);
  if (it == files_.end())
    return EnvWrapper::FileStatus(path, size, isDir, mtime);
  if (size) *size = it->second.size();
  if (isDir) *isDir = false;
  if (mtime) *mtime = 0;
  return 0;
}
