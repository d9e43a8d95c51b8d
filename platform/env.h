// The platform layer's one interface to the operating system for files and
// the clock (clock.h), so that tests can replace or fault it. Every Win32-style call
// of the layer (fileapi.h, textio.h, timeapi.h, registry and ini readers)
// goes through the current Env. Paths handed to an Env are already mapped
// to '/' notation.
#ifndef VT_PLATFORM_ENV_H
#define VT_PLATFORM_ENV_H

#include <cstdint>
#include <cstdio>

#include "platform/clock.h"

namespace vtplat {

enum class CodeSet;  // mbstring.h

// What a directory entry is; kLink only when a link is looked at itself.
enum class FileKind { kRegular, kDirectory, kLink, kOther };

// The status of one directory entry (EntryStatus).
struct EntryInfo {
  FileKind kind;
  uint64_t size;
  uint32_t perms;  // the 07777 part of the mode
  uint32_t owner;  // user id
};

class Env {
 public:
  virtual ~Env();

  // fopen(3) semantics for a binary stream (the text-mode layer sits above
  // this). Null with errno set on failure.
  virtual FILE* OpenFile(const char* path, const char* mode) = 0;
  // One status query: 0 and the size, the directory flag and the
  // modification time (seconds since the epoch) on success; otherwise the
  // errno value. Each out pointer may be null.
  virtual int FileStatus(const char* path, uint64_t* size, bool* isDir,
                         int64_t* mtime) = 0;
  // OpenFile for a regular file only, for paths that others may have
  // planted something at: a symbolic link at path is not followed (ELOOP),
  // the open never waits (a FIFO, a device), and anything but a regular
  // file is closed again and fails (EISDIR for a directory, ENXIO
  // otherwise). mode may also carry 'x': the file must not exist yet
  // (EEXIST), and a new file gets 0666 less the umask.
  virtual FILE* OpenRegularFile(const char* path, const char* mode) = 0;
  // lstat(2), or stat(2) when followLink: 0 and *info, or the errno value
  // (info then unchanged).
  virtual int EntryStatus(const char* path, bool followLink,
                          EntryInfo* info) = 0;
  // Operations on a stream that OpenFile or OpenRegularFile gave. A stream
  // with no descriptor below it (a test's wrapped stream) has no mode to
  // set and nothing to sync beyond its flush: 0. Each returns 0 or the
  // errno value of the failure.
  // fchmod(2) to perms (07777 part).
  virtual int SetFileMode(FILE* stream, uint32_t perms) = 0;
  // Flushes the stream and waits until its data are on the disk (fsync).
  virtual int SyncFile(FILE* stream) = 0;
  // Each returns 0 or the errno value of the failure.
  virtual int RemoveFile(const char* path) = 0;
  virtual int RenameFile(const char* from, const char* to) = 0;
  virtual int MakeDirectory(const char* path) = 0;
  // Whole-file read for small configuration files (registry, ini). 0 and
  // the bytes in *out (malloc'ed, caller frees) or the errno value.
  virtual int ReadWholeFile(const char* path, char** out, size_t* len) = 0;
  // The clock of every time the system reads (not owned; it outlives the
  // Env). Here: Clock::System().
  virtual Clock* GetClock();
  // A new regular file without a name, for writing in binary, in the
  // directory that path would lie in (open(2) of that directory with
  // O_TMPFILE); path itself is not touched. The file gets 0666 less the
  // umask, and a name only through LinkUnnamedFile. Null with errno set:
  // EOPNOTSUPP when the file system (or this Env) cannot make one. Here:
  // EOPNOTSUPP.
  virtual FILE* OpenUnnamedFile(const char* path);
  // Gives the file below a stream of OpenUnnamedFile the name path, which
  // must not exist yet (EEXIST). 0 or the errno value. Here: EOPNOTSUPP.
  virtual int LinkUnnamedFile(FILE* stream, const char* path);
  // A binary stream for writing over a duplicate of the process's
  // descriptor fd, so that closing it leaves fd open: writes go where fd
  // goes, at its offset and with its flags (appending, say). Null with
  // errno set (EBADF when fd is not open).
  virtual FILE* OpenDescriptor(int fd);
  // For files that several processes append to and rotate (the trace
  // files). Each works on a stream that OpenFile or OpenRegularFile gave;
  // one with no descriptor below it (a test's wrapped stream) has nothing
  // to lock or compare. Each returns 0 or the errno value.
  // flock(2) LOCK_EX on the stream's file, waiting for it up to timeoutMs
  // milliseconds of GetClock()'s monotonic time (ETIMEDOUT after that;
  // negative: as long as it takes); it holds until the stream is closed.
  // No descriptor: 0. Not virtual: the lock is the descriptor's whatever
  // Env opened it, and only the clock that times the wait differs.
  int LockFile(FILE* stream, int timeoutMs);
  // Whether the stream's file is still the entry at path (lstat(2): the
  // same device and inode; a link is not followed), and its size. No
  // descriptor: *atPath true and the size of the entry at path.
  virtual int StreamStatus(FILE* stream, const char* path, bool* atPath,
                           uint64_t* size);
  // Cuts the stream's file to no bytes. No descriptor: 0.
  virtual int TruncateFile(FILE* stream);
  // The code set of the multibyte routines (mbstring.h). This one is the
  // code set the environment's locale names, decided once per process.
  virtual CodeSet LocaleCodeSet();

  // The real implementation over POSIX; lives for the whole process.
  // Its ReadWholeFile refuses directories (EISDIR) and files over 64 MiB
  // (EFBIG).
  static Env* Default();
};

// The Env in force: the one of the innermost bound run context that sets
// one (runcontext.h), else Default().
Env* CurrentEnv();


// Forwards every call to a target; derive and override to inject faults.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  FILE* OpenFile(const char* p, const char* m) override {
    return target_->OpenFile(p, m);
  }
  int FileStatus(const char* p, uint64_t* s, bool* d, int64_t* t) override {
    return target_->FileStatus(p, s, d, t);
  }
  FILE* OpenRegularFile(const char* p, const char* m) override {
    return target_->OpenRegularFile(p, m);
  }
  int EntryStatus(const char* p, bool f, EntryInfo* i) override {
    return target_->EntryStatus(p, f, i);
  }
  int SetFileMode(FILE* f, uint32_t m) override {
    return target_->SetFileMode(f, m);
  }
  int SyncFile(FILE* f) override { return target_->SyncFile(f); }
  int RemoveFile(const char* p) override { return target_->RemoveFile(p); }
  int RenameFile(const char* f, const char* t) override {
    return target_->RenameFile(f, t);
  }
  int MakeDirectory(const char* p) override {
    return target_->MakeDirectory(p);
  }
  int ReadWholeFile(const char* p, char** o, size_t* l) override {
    return target_->ReadWholeFile(p, o, l);
  }
  Clock* GetClock() override { return target_->GetClock(); }
  FILE* OpenUnnamedFile(const char* p) override {
    return target_->OpenUnnamedFile(p);
  }
  int LinkUnnamedFile(FILE* f, const char* p) override {
    return target_->LinkUnnamedFile(f, p);
  }
  FILE* OpenDescriptor(int fd) override { return target_->OpenDescriptor(fd); }
  int StreamStatus(FILE* f, const char* p, bool* at, uint64_t* s) override {
    return target_->StreamStatus(f, p, at, s);
  }
  int TruncateFile(FILE* f) override { return target_->TruncateFile(f); }
  CodeSet LocaleCodeSet() override { return target_->LocaleCodeSet(); }
  Env* target() const { return target_; }

 private:
  Env* target_;
};

}  // namespace vtplat

#endif
