// Test seams over the platform layer's Env, for the tests of every module.
// Linked from the separate library vt_platform_testing; never part of a
// program. Bind one in a run context (runcontext.h) for the length of a
// test: vtplat::ScopedRun<vtplat::RunContext> run(&env).
#ifndef VT_PLATFORM_TESTENV_H
#define VT_PLATFORM_TESTENV_H

#include "platform/env.h"
#include "platform/mbstring.h"
#include "platform/runcontext.h"
#include "platform/timeapi.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vtplat {

// The Env operations a FaultEnv can count and fail.
enum class EnvOp {
  kOpenFile,
  kFileStatus,
  kRemoveFile,
  kRenameFile,
  kMakeDirectory,
  kReadWholeFile,
  kLocalTime,  // the clock's LocalTime; counted only, it cannot fail
  kEntryStatus,
  kSetFileMode,
  kSyncFile,
  kLinkFile,  // LinkUnnamedFile
};
constexpr int kEnvOpCount = 11;

// Forwards to a target Env (the real one by default), counts every call per
// operation, and makes chosen operations fail with a chosen errno value.
// A failing OpenFile returns null with errno set; the others return the
// value. OpenRegularFile counts and fails as kOpenFile (it is the same open
// with stricter rules), and its streams fail writes as OpenFile's do.
// SetFileMode and SyncFile match a rule's pathPart against the path the
// stream was opened with. Rules and counts are guarded by a mutex, so a FaultEnv may be used
// from several threads. The target must outlive the FaultEnv.
class FaultEnv : public EnvWrapper {
 public:
  explicit FaultEnv(Env* target = Env::Default());

  // From now on, op fails with err. nth 0: every call; nth N > 0: only the
  // Nth matching call from now (1 = the next one), the others pass.
  // pathPart non-empty: only calls whose path (either path, for
  // RenameFile) contains it match. Several rules may stand; the first one
  // added that matches a call decides it.
  void Fail(EnvOp op, int err, int nth = 0, const std::string& pathPart = "");

  // Makes streams that OpenFile returns for writing (mode with w, a or +)
  // on a path containing pathPart ("" = any) fail every write with err, as
  // a full disk does: the data are buffered, and fflush or fclose report
  // the failure with errno err.
  void FailWrites(int err, const std::string& pathPart = "");

  // Drops every rule (counts stay).
  void ClearFaults();

  // Calls of op since construction or the last ResetCounts, failed or not.
  int Calls(EnvOp op) const;
  void ResetCounts();

  FILE* OpenFile(const char* p, const char* m) override;
  FILE* OpenRegularFile(const char* p, const char* m) override;
  FILE* OpenUnnamedFile(const char* p) override;
  int LinkUnnamedFile(FILE* f, const char* p) override;
  int EntryStatus(const char* p, bool f, EntryInfo* i) override;
  int SetFileMode(FILE* f, uint32_t m) override;
  int SyncFile(FILE* f) override;
  int FileStatus(const char* p, uint64_t* s, bool* d, int64_t* t) override;
  int RemoveFile(const char* p) override;
  int RenameFile(const char* f, const char* t) override;
  int MakeDirectory(const char* p) override;
  int ReadWholeFile(const char* p, char** o, size_t* l) override;
  // The target's clock, its LocalTime calls counted.
  Clock* GetClock() override { return &clock_; }

 private:
  class CountingClock : public Clock {
   public:
    explicit CountingClock(FaultEnv* env) : env_(env) {}
    void LocalTime(SYSTEMTIME* st) override;
    uint64_t NowMs() override;

   private:
    FaultEnv* env_;
  };

  struct Rule {
    EnvOp op;
    int err;
    int nth;   // 0 = always
    int seen;  // matching calls so far
    std::string pathPart;
  };
  // Counts the call and returns the errno value it must fail with, or 0.
  int Check(EnvOp op, const char* path, const char* path2 = nullptr);
  enum class OpenKind { kPlain, kRegular, kUnnamed };
  // The open of OpenFile, OpenRegularFile and OpenUnnamedFile: fault
  // rules, the write failures, and the path remembered for the stream.
  FILE* Open(const char* p, const char* m, OpenKind kind);
  // The path a stream of ours was opened with ("" when unknown).
  std::string PathOf(FILE* f) const;

  mutable std::mutex mu_;
  int calls_[kEnvOpCount] = {};
  std::vector<Rule> rules_;
  bool failWrites_ = false;
  int writeErr_ = 0;
  std::string writePathPart_;
  // The latest streams handed out for writing and their paths (closed
  // streams may linger; a FILE* reused later simply gets its new path).
  std::vector<std::pair<FILE*, std::string>> streams_;
  CountingClock clock_{this};
};

// Forwards to a target Env that makes no unnamed files (OpenUnnamedFile:
// EOPNOTSUPP), as on a file system without O_TMPFILE.
class NamedFilesOnlyEnv : public EnvWrapper {
 public:
  explicit NamedFilesOnlyEnv(Env* target = Env::Default())
      : EnvWrapper(target) {}
  FILE* OpenUnnamedFile(const char* /*path*/) override {
    errno = EOPNOTSUPP;
    return nullptr;
  }
};

// A clock whose local time stands still at a set time; its monotonic time
// is the system's, so that waits still end.
class FixedClock : public Clock {
 public:
  explicit FixedClock(const SYSTEMTIME& now) : now_(now) {}
  void Set(const SYSTEMTIME& now) { now_ = now; }
  void LocalTime(SYSTEMTIME* st) override { *st = now_; }

 private:
  SYSTEMTIME now_;
};

// Forwards to a target Env, but its clock is a FixedClock.
class FixedClockEnv : public EnvWrapper {
 public:
  explicit FixedClockEnv(const SYSTEMTIME& now, Env* target = Env::Default())
      : EnvWrapper(target), clock_(now) {}
  void Set(const SYSTEMTIME& now) { clock_.Set(now); }
  Clock* GetClock() override { return &clock_; }

 private:
  FixedClock clock_;
};

// Forwards to a target Env, but the multibyte routines see code set cs.
class CodeSetEnv : public EnvWrapper {
 public:
  explicit CodeSetEnv(CodeSet cs, Env* target = Env::Default())
      : EnvWrapper(target), cs_(cs) {}
  CodeSet LocaleCodeSet() override { return cs_; }

 private:
  CodeSet cs_;
};

// The multibyte routines step by code set cs while the object lives, over
// whatever Env is current; the previous Env is back when it goes.
class ScopedCodeSet {
 public:
  explicit ScopedCodeSet(CodeSet cs) : env_(cs, CurrentEnv()), scope_(&env_) {}
  ScopedCodeSet(const ScopedCodeSet&) = delete;
  ScopedCodeSet& operator=(const ScopedCodeSet&) = delete;

 private:
  CodeSetEnv env_;
  ScopedRun<RunContext> scope_;
};

// Builds a SYSTEMTIME (day of week left 0).
SYSTEMTIME MakeSystemTime(int year, int month, int day, int hour, int minute,
                          int second, int millis);

// A fresh directory under $TMPDIR (or /tmp), made with mkdtemp and removed
// with everything in it when the object goes. Aborts the test program when
// no directory can be made.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(const std::string& name) const;
  // Writes bytes to File(name) (binary, replacing it); false on failure.
  bool Write(const std::string& name, const std::string& bytes) const;
  // The bytes of File(name); "" when it cannot be read.
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace vtplat

#endif
