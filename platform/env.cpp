#include "platform/env.h"

#include "platform/timeapi.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vtplat {

namespace {

// Configuration files are small; anything larger is not one (and a device
// such as /dev/zero must not exhaust memory).
constexpr size_t kMaxWholeFile = 64u * 1024u * 1024u;

class PosixEnv : public Env {
 public:
  FILE* OpenFile(const char* path, const char* mode) override {
    return std::fopen(path, mode);
  }

  int FileStatus(const char* path, uint64_t* size, bool* isDir,
                 int64_t* mtime) override {
    struct stat st;
    if (::stat(path, &st) != 0) return errno;
    if (size) *size = static_cast<uint64_t>(st.st_size);
    if (isDir) *isDir = S_ISDIR(st.st_mode);
    if (mtime) *mtime = static_cast<int64_t>(st.st_mtime);
    return 0;
  }

  int RemoveFile(const char* path) override {
    return ::unlink(path) == 0 ? 0 : errno;
  }

  int RenameFile(const char* from, const char* to) override {
    return std::rename(from, to) == 0 ? 0 : errno;
  }

  int MakeDirectory(const char* path) override {
    return ::mkdir(path, 0777) == 0 ? 0 : errno;
  }

  int ReadWholeFile(const char* path, char** out, size_t* len) override {
    *out = nullptr;
    *len = 0;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      return err;
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      return EISDIR;
    }
    size_t cap = S_ISREG(st.st_mode) && st.st_size > 0
                     ? static_cast<size_t>(st.st_size) + 1
                     : 4096;
    if (cap > kMaxWholeFile + 1) cap = kMaxWholeFile + 1;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) {
      ::close(fd);
      return ENOMEM;
    }
    size_t used = 0;
    for (;;) {
      if (used == cap) {
        if (cap > kMaxWholeFile) {
          std::free(buf);
          ::close(fd);
          return EFBIG;
        }
        size_t ncap = cap * 2 > kMaxWholeFile + 1 ? kMaxWholeFile + 1 : cap * 2;
        char* nbuf = static_cast<char*>(std::realloc(buf, ncap));
        if (nbuf == nullptr) {
          std::free(buf);
          ::close(fd);
          return ENOMEM;
        }
        buf = nbuf;
        cap = ncap;
      }
      ssize_t n = ::read(fd, buf + used, cap - used);
      if (n < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        std::free(buf);
        ::close(fd);
        // A FIFO without a writer has nothing to give: not a file to read.
        return err == EAGAIN ? EINVAL : err;
      }
      if (n == 0) break;
      used += static_cast<size_t>(n);
    }
    ::close(fd);
    if (used > kMaxWholeFile) {
      std::free(buf);
      return EFBIG;
    }
    *out = buf;
    *len = used;
    return 0;
  }

  void LocalTime(SYSTEMTIME* st) override {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    st->wYear = static_cast<WORD>(tm.tm_year + 1900);
    st->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    st->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st->wDay = static_cast<WORD>(tm.tm_mday);
    st->wHour = static_cast<WORD>(tm.tm_hour);
    st->wMinute = static_cast<WORD>(tm.tm_min);
    st->wSecond = static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    st->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
  }
};

std::atomic<Env*>& Installed() {
  static std::atomic<Env*> installed{nullptr};
  return installed;
}

}  // namespace

Env::~Env() = default;


Env* Env::Default() {
  // Never destroyed: static destructors of other modules (the trace file
  // writer) still write files at exit.
  static Env* env = new PosixEnv;
  return env;
}

Env* CurrentEnv() {
  Env* env = Installed().load(std::memory_order_acquire);
  return env ? env : Env::Default();
}

ScopedEnv::ScopedEnv(Env* env)
    : prev_(Installed().exchange(env, std::memory_order_acq_rel)) {}

ScopedEnv::~ScopedEnv() { Installed().store(prev_, std::memory_order_release); }

}  // namespace vtplat
