/*
 * Wraps an Env so that tests can count its calls and make chosen ones fail, and gives tests
 * temporary directories and fixed times. A file operation first goes through Check, which counts
 * it and applies the rules added by Fail; only when no rule fires does it reach the wrapped Env.
 * Streams opened for writing are recorded with their path, because later operations get only a
 * FILE* while rules match on paths. One mutex guards rules, counts and that list, and is not held
 * while the wrapped Env works.
 */
#include "platform/testenv.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vtplat {

namespace {

// An empty part matches every path, even a null one; a non-empty part never matches null.
bool Contains(const char* path, const std::string& part) {
  return part.empty() || (path && std::strstr(path, part.c_str()) != nullptr);
}

bool OpensForWriting(const char* mode) {
  return mode && (std::strpbrk(mode, "wa+") != nullptr);
}

// A stream over another whose every write fails with a set errno.
struct FailingWrites {
  FILE* inner;
  int err;
};

ssize_t FwRead(void* c, char* buf, size_t size) {
  FailingWrites* fw = static_cast<FailingWrites*>(c);
  size_t n = std::fread(buf, 1, size, fw->inner);
  if (n == 0 && std::ferror(fw->inner)) return -1;
  return static_cast<ssize_t>(n);
}

// A cookie write function reports failure by returning 0, not a negative value. Since stdio
// buffers, the caller may see the error only at a flush or fclose.
ssize_t FwWrite(void* c, const char*, size_t) {
  errno = static_cast<FailingWrites*>(c)->err;
  return 0;
}

int FwSeek(void* c, off64_t* pos, int whence) {
  FILE* inner = static_cast<FailingWrites*>(c)->inner;
  if (fseeko64(inner, *pos, whence) != 0) return -1;
  *pos = ftello64(inner);
  return *pos < 0 ? -1 : 0;
}

// Runs on fclose of the outer stream, which owns both the inner stream and fw once wrapping has
// succeeded.
int FwClose(void* c) {
  FailingWrites* fw = static_cast<FailingWrites*>(c);
  int rc = std::fclose(fw->inner);
  delete fw;
  return rc == 0 ? 0 : -1;
}

// Returns 0 even when a removal fails, since another value would stop the walk and leave the
// remaining entries behind.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

}  // namespace

FaultEnv::FaultEnv(Env* target) : EnvWrapper(target) {}

void FaultEnv::Fail(EnvOp op, int err, int nth, const std::string& pathPart) {
  std::lock_guard<std::mutex> lock(mu_);
  rules_.push_back(Rule{op, err, nth, 0, pathPart});
}

void FaultEnv::FailWrites(int err, const std::string& pathPart) {
  std::lock_guard<std::mutex> lock(mu_);
  failWrites_ = true;
  writeErr_ = err;
  writePathPart_ = pathPart;
}

// Streams already wrapped hold their own copy of the errno and keep failing until closed; the call
// counts stay too.
void FaultEnv::ClearFaults() {
  std::lock_guard<std::mutex> lock(mu_);
  rules_.clear();
  failWrites_ = false;
}

int FaultEnv::Calls(EnvOp op) const {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_[static_cast<int>(op)];
}

void FaultEnv::ResetCounts() {
  std::lock_guard<std::mutex> lock(mu_);
  for (int& c : calls_) c = 0;
}

// Returns the errno to fail with, or 0 to go ahead. A rule counts only calls that match its op and
// path: with nth 2 the first match passes, the second fails and the third passes again, while nth
// 0 fails each match. The first rule that fires ends the search, so later rules do not count that
// call. The caller must not hold mu_.
int FaultEnv::Check(EnvOp op, const char* path, const char* path2) {
  std::lock_guard<std::mutex> lock(mu_);
  ++calls_[static_cast<int>(op)];
  for (Rule& r : rules_) {
    if (r.op != op) continue;
    if (!Contains(path, r.pathPart) &&
        !(path2 && Contains(path2, r.pathPart))) {
      continue;
    }
    ++r.seen;
    if (r.nth == 0 || r.seen == r.nth) return r.err;
  }
  return 0;
}

FILE* FaultEnv::Open(const char* p, const char* m, OpenKind kind) {
  if (int err = Check(EnvOp::kOpenFile, p)) {
    errno = err;
    return nullptr;
  }
  FILE* fp = kind == OpenKind::kRegular   ? EnvWrapper::OpenRegularFile(p, m)
             : kind == OpenKind::kUnnamed ? EnvWrapper::OpenUnnamedFile(p)
                                          : EnvWrapper::OpenFile(p, m);
  int err = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (failWrites_ && OpensForWriting(m) && Contains(p, writePathPart_)) {
      err = writeErr_;
    }
  }
  if (fp != nullptr && err != 0) {
    FailingWrites* fw = new FailingWrites{fp, err};
    cookie_io_functions_t io{FwRead, FwWrite, FwSeek, FwClose};
    FILE* wrapped = fopencookie(fw, m, io);
    if (wrapped == nullptr) {
      std::fclose(fp);
      delete fw;
    }
    fp = wrapped;
  }
  if (fp != nullptr && OpensForWriting(m)) {
    std::lock_guard<std::mutex> lock(mu_);
    bool known = false;
    // A closed stream's address may come back for a new one, so a known FILE* gets its path
    // replaced; PathOf would otherwise find the old entry first.
    for (auto& s : streams_) {
      if (s.first == fp) {
        s.second = p;
        known = true;
      }
    }
    if (!known) {
      // Only streams still open matter; old entries go before the list
      // can grow with every record a long test writes.
      if (streams_.size() >= 64) streams_.erase(streams_.begin());
      streams_.emplace_back(fp, p);
    }
  }
  return fp;
}

std::string FaultEnv::PathOf(FILE* f) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& s : streams_) {
    if (s.first == f) return s.second;
  }
  return std::string();
}

FILE* FaultEnv::OpenFile(const char* p, const char* m) {
  return Open(p, m, OpenKind::kPlain);
}

FILE* FaultEnv::OpenRegularFile(const char* p, const char* m) {
  return Open(p, m, OpenKind::kRegular);
}

FILE* FaultEnv::OpenUnnamedFile(const char* p) {
  // The mode "wb" makes FailWrites apply and gets the stream recorded for PathOf.
  return Open(p, "wb", OpenKind::kUnnamed);
}

int FaultEnv::LinkUnnamedFile(FILE* f, const char* p) {
  // PathOf releases mu_ before Check locks it. A rule may match the path given at opening or the
  // new name.
  if (int err = Check(EnvOp::kLinkFile, PathOf(f).c_str(), p)) return err;
  return EnvWrapper::LinkUnnamedFile(f, p);
}

int FaultEnv::EntryStatus(const char* p, bool f, EntryInfo* i) {
  if (int err = Check(EnvOp::kEntryStatus, p)) return err;
  return EnvWrapper::EntryStatus(p, f, i);
}

int FaultEnv::SetFileMode(FILE* f, uint32_t m) {
  if (int err = Check(EnvOp::kSetFileMode, PathOf(f).c_str())) return err;
  return EnvWrapper::SetFileMode(f, m);
}

int FaultEnv::SyncFile(FILE* f) {
  if (int err = Check(EnvOp::kSyncFile, PathOf(f).c_str())) return err;
  return EnvWrapper::SyncFile(f);
}

int FaultEnv::FileStatus(const char* p, uint64_t* s, bool* d, int64_t* t) {
  if (int err = Check(EnvOp::kFileStatus, p)) return err;
  return EnvWrapper::FileStatus(p, s, d, t);
}

int FaultEnv::RemoveFile(const char* p) {
  if (int err = Check(EnvOp::kRemoveFile, p)) return err;
  return EnvWrapper::RemoveFile(p);
}

int FaultEnv::RenameFile(const char* f, const char* t) {
  if (int err = Check(EnvOp::kRenameFile, f, t)) return err;
  return EnvWrapper::RenameFile(f, t);
}

int FaultEnv::MakeDirectory(const char* p) {
  if (int err = Check(EnvOp::kMakeDirectory, p)) return err;
  return EnvWrapper::MakeDirectory(p);
}

int FaultEnv::ReadWholeFile(const char* p, char** o, size_t* l) {
  if (int err = Check(EnvOp::kReadWholeFile, p)) {
    *o = nullptr;
    *l = 0;
    return err;
  }
  return EnvWrapper::ReadWholeFile(p, o, l);
}

void FaultEnv::CountingClock::LocalTime(SYSTEMTIME* st) {
  // Only counts the call: a matching rule's errno is dropped, as LocalTime returns nothing.
  env_->Check(EnvOp::kLocalTime, nullptr);
  env_->target()->GetClock()->LocalTime(st);
}

uint64_t FaultEnv::CountingClock::NowMs() {
  return env_->target()->GetClock()->NowMs();
}

SYSTEMTIME MakeSystemTime(int year, int month, int day, int hour, int minute,
                          int second, int millis) {
  // Zeroed first, so wDayOfWeek stays 0 whatever the date.
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  st.wSecond = static_cast<WORD>(second);
  st.wMilliseconds = static_cast<WORD>(millis);
  return st;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the X's in place, hence the writable
  // string.
  std::string tmpl = std::string(base && *base ? base : "/tmp") +
                     "/vtplat.XXXXXX";
  if (::mkdtemp(&tmpl[0]) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = tmpl;
}

// FTW_DEPTH visits a directory after its contents, so it is empty when removed; FTW_PHYS keeps the
// walk from following symbolic links out of the tree.
TempDir::~TempDir() {
  ::nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::File(const std::string& name) const {
  return path_ + "/" + name;
}

bool TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check lets a failed final flush show in the result.
  out.close();
  return static_cast<bool>(out);
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  // A missing file reads the same as an empty one; Exists tells them apart.
  if (!in) return std::string();
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempDir::Exists(const std::string& name) const {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link exists too.
  return ::lstat(File(name).c_str(), &st) == 0;
}

}  // namespace vtplat
