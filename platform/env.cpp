#include "platform/env.h"

#include "platform/runcontext.h"
#include "platform/timeapi.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vtplat {

namespace {

// Configuration files are small; anything larger is not one (and a device
// such as /dev/zero must not exhaust memory).
constexpr size_t kMaxWholeFile = size_t{64} * 1024 * 1024;

// open(2) flags and the fdopen mode for an fopen mode of the letters
// r w a + b x (x: exclusive creation). False for anything else.
bool OpenFlags(const char* mode, int* flags, std::string* fmode) {
  if (mode == nullptr) return false;
  bool plus = false, excl = false;
  for (const char* p = mode + 1; *p; ++p) {
    if (*p == '+') plus = true;
    else if (*p == 'x') excl = true;
    else if (*p != 'b') return false;
  }
  switch (mode[0]) {
    case 'r': *flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': *flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': *flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: return false;
  }
  if (excl) {
    // Exclusive creation needs O_CREAT, which the r modes do not set.
    if (mode[0] == 'r') return false;
    *flags |= O_EXCL;
  }
  // Only the first letter and '+' reach fdopen, as the rest took effect in the open: "wbx+" gives
  // O_RDWR, O_CREAT, O_TRUNC and O_EXCL, with "w+" as the stream mode.
  fmode->assign(1, mode[0]);
  if (plus) fmode->push_back('+');
  return true;
}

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

  FILE* OpenRegularFile(const char* path, const char* mode) override {
    int flags = 0;
    std::string fmode;
    if (!OpenFlags(mode, &flags, &fmode)) {
      errno = EINVAL;
      return nullptr;
    }
    // O_NOFOLLOW guards the last component only; links among the directories before it are still
    // followed.
    int fd = ::open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    int err = 0;
    // The type is asked of the open descriptor, not of the path, so the entry cannot be swapped
    // between the check and the use.
    if (::fstat(fd, &st) != 0) {
      err = errno;
    } else if (!S_ISREG(st.st_mode)) {
      err = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    }
    if (err != 0) {
      ::close(fd);
      errno = err;
      return nullptr;
    }
    // A regular file never blocks; the flag only had to keep the open from
    // waiting on something else.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* fp = ::fdopen(fd, fmode.c_str());
    if (fp == nullptr) {
      int err = errno;
      ::close(fd);
      errno = err;
    }
    return fp;
  }

  int EntryStatus(const char* path, bool followLink, EntryInfo* info) override {
    struct stat st;
    if ((followLink ? ::stat(path, &st) : ::lstat(path, &st)) != 0)
      return errno;
    info->kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
                 : S_ISDIR(st.st_mode) ? FileKind::kDirectory
                 : S_ISLNK(st.st_mode) ? FileKind::kLink
                                       : FileKind::kOther;
    info->size = static_cast<uint64_t>(st.st_size);
    info->perms = static_cast<uint32_t>(st.st_mode) & 07777u;
    info->owner = static_cast<uint32_t>(st.st_uid);
    return 0;
  }

  int SetFileMode(FILE* stream, uint32_t perms) override {
    int fd = ::fileno(stream);
    if (fd < 0) return 0;
    return ::fchmod(fd, static_cast<mode_t>(perms & 07777u)) == 0 ? 0 : errno;
  }

  int SyncFile(FILE* stream) override {
    // A failing flush may leave errno untouched; clearing it first lets EIO stand in, because
    // returning 0 would report success.
    errno = 0;
    if (std::fflush(stream) != 0) return errno != 0 ? errno : EIO;
    int fd = ::fileno(stream);
    if (fd < 0) return 0;
    return ::fsync(fd) == 0 ? 0 : errno;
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
    // O_NONBLOCK keeps the open from waiting for a writer when path is a FIFO.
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
    // The spare byte lets the end be found without growing: a 100-byte file gets 101, one read
    // brings 100 and the next returns 0. Files that report no size, as many under /proc do, start
    // at 4096.
    size_t cap = S_ISREG(st.st_mode) && st.st_size > 0
                     ? static_cast<size_t>(st.st_size) + 1
                     : 4096;
    // One byte above the limit tells a file of exactly kMaxWholeFile bytes, which still leaves
    // room, from a larger one, which fills the buffer.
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
        // Doubles the buffer, but stops at the limit plus one so that the size check above can
        // take effect.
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
    // The caller owns the buffer from here. It has no terminator, and an empty file gives a
    // non-null buffer with length 0.
    return 0;
  }

  FILE* OpenUnnamedFile(const char* path) override {
    // Without /proc a file made this way could be named only with a
    // capability the run may lack; a named new file works everywhere.
    if (::access("/proc/self/fd", X_OK) != 0) {
      errno = EOPNOTSUPP;
      return nullptr;
    }
    std::string dir = path;
    std::string::size_type slash = dir.find_last_of('/');
    // The slash is kept so that "/name" gives "/" and not an empty string; a bare "name" gives
    // ".".
    dir = slash == std::string::npos ? std::string(".")
                                     : dir.substr(0, slash + 1);
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
      // Kernels and file systems without it answer in several ways; to
      // the caller they all mean the same.
      if (errno == EISDIR || errno == EINVAL) errno = EOPNOTSUPP;
      return nullptr;
    }
    FILE* fp = ::fdopen(fd, "w");
    if (fp == nullptr) {
      int err = errno;
      ::close(fd);
      errno = err;
    }
    return fp;
  }

  int LinkUnnamedFile(FILE* stream, const char* path) override {
    int fd = ::fileno(stream);
    if (fd < 0) return EBADF;
    // AT_EMPTY_PATH needs a capability on many kernels; the descriptor's
    // name under /proc does not.
    if (::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
    // A taken name is final. Other errors lead to a second try through /proc.
    if (errno == EEXIST) return EEXIST;
    char name[64];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    // The /proc entry is itself a link, so it must be followed to reach the file.
    return ::linkat(AT_FDCWD, name, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
  }
};

}  // namespace

Env::~Env() = default;

FILE* Env::OpenUnnamedFile(const char* /*path*/) {
  errno = EOPNOTSUPP;
  return nullptr;
}

int Env::LinkUnnamedFile(FILE* /*stream*/, const char* /*path*/) {
  return EOPNOTSUPP;
}

Clock* Env::GetClock() { return Clock::System(); }

int Env::LockFile(FILE* stream, int timeoutMs) {
  int fd = ::fileno(stream);
  if (fd < 0) return 0;
  if (timeoutMs < 0) {
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }
  Clock* clock = GetClock();
  const uint64_t start = clock->NowMs();
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    // Whole milliseconds: only a difference above the timeout proves that
    // it has all passed.
    if (clock->NowMs() - start > static_cast<uint64_t>(timeoutMs))
      return ETIMEDOUT;
    struct timespec pause = {0, 1000000};  // 1 ms
    nanosleep(&pause, nullptr);
  }
}

int Env::StreamStatus(FILE* stream, const char* path, bool* atPath,
                      uint64_t* size) {
  int fd = ::fileno(stream);
  if (fd < 0) {
    EntryInfo info{};
    int err = EntryStatus(path, false, &info);
    if (err != 0) return err;
    *atPath = true;
    *size = info.size;
    return 0;
  }
  struct stat mine, there;
  if (::fstat(fd, &mine) != 0) return errno;
  *size = static_cast<uint64_t>(mine.st_size);
  // The size is already set here, so a file that was moved away still reports its own.
  if (::lstat(path, &there) != 0) {
    if (errno != ENOENT) return errno;
    *atPath = false;  // moved away, and nothing in its place yet
    return 0;
  }
  *atPath = mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
  return 0;
}

int Env::TruncateFile(FILE* stream) {
  int fd = ::fileno(stream);
  if (fd < 0) return 0;
  // The file offset stays where it was; unless the stream appends, its next write lands there and
  // leaves a gap of zeros before it.
  return ::ftruncate(fd, 0) == 0 ? 0 : errno;
}

FILE* Env::OpenDescriptor(int fd) {
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  // Unlike fopen, fdopen with "w" does not truncate, so what the descriptor's file already holds
  // is kept.
  FILE* fp = ::fdopen(copy, "w");
  if (fp == nullptr) {
    int err = errno;
    ::close(copy);
    errno = err;
  }
  return fp;
}


Env* Env::Default() {
  // Never destroyed: static destructors of other modules (the trace file
  // writer) still write files at exit.
  static Env* env = new PosixEnv;
  return env;
}

Env* CurrentEnv() {
  RunContext* run = RunScope::Find<RunContext>(
      [](RunContext& c) { return c.env(); });
  return run ? run->env() : Env::Default();
}

}  // namespace vtplat
