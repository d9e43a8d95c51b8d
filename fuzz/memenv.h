// MemoryFileEnv: an Env in which chosen paths read from bytes held in
// memory, so that a fuzz target can feed the registry, ini and line-file
// readers thousands of inputs a second without touching the disk. Every
// other call goes to the target Env.
#ifndef VT_FUZZ_MEMENV_H
#define VT_FUZZ_MEMENV_H

#include "platform/env.h"

#include <map>
#include <string>

class MemoryFileEnv : public vtplat::EnvWrapper {
 public:
  explicit MemoryFileEnv(vtplat::Env* target = vtplat::Env::Default())
      : EnvWrapper(target) {}

  // path ('/' notation, as the Env sees it) reads as bytes from now on.
  void Set(const std::string& path, const std::string& bytes) {
    files_[path] = bytes;
  }
  void Remove(const std::string& path) { files_.erase(path); }

  // A held path opened for reading gives a stream over its bytes; opened
  // for writing it fails with EACCES. Streams stay valid until the path
  // is Set again or the Env goes.
  FILE* OpenFile(const char* path, const char* mode) override;
  int ReadWholeFile(const char* path, char** out, size_t* len) override;
  int FileStatus(const char* path, uint64_t* size, bool* isDir,
                 int64_t* mtime) override;

 private:
  std::map<std::string, std::string> files_;
};

#endif  // VT_FUZZ_MEMENV_H
