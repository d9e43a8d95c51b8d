#include "platform/replacefile.h"

#include "platform/descname.h"
#include "platform/env.h"
#include "platform/pendingfile.h"
#include "platform/runend.h"
#include "platform/textio.h"
#include "platform/winpath.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <sys/random.h>
#include <unistd.h>

namespace vtplat {

namespace {

// Longest name of one directory entry on Linux file systems.
constexpr size_t kNameMax = 255;
// "." + name + "." + 16 hex digits.
constexpr size_t kTempExtra = 18;
// Names tried before giving up on EEXIST (each one is 64 random bits).
constexpr int kTempTries = 16;

// 64 bits nobody else can predict. getrandom does not fail for so few
// bytes once the kernel's pool is ready; should it fail anyway, the clock,
// the pid and a counter still make the name unique enough, and the
// exclusive creation keeps it safe.
uint64_t Unguessable() {
  uint64_t v = 0;
  if (getrandom(&v, sizeof v, GRND_NONBLOCK) ==
      static_cast<ssize_t>(sizeof v)) {
    return v;
  }
  static std::atomic<uint64_t> counter{0};
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  v = static_cast<uint64_t>(ts.tv_nsec) ^
      (static_cast<uint64_t>(ts.tv_sec) << 30) ^
      (static_cast<uint64_t>(getpid()) << 17) ^
      (counter.fetch_add(1) * 0x9e3779b97f4a7c15ull);
  return v;
}

// The new file beside target: ".<name>.<16 hex digits>" in target's
// directory, the name cut so that the whole stays one valid entry name. It
// starts with a dot and carries the report's name, so an operator who
// finds one left by a killed run knows what it is.
std::string TempPathFor(const std::string& target) {
  std::string::size_type slash = target.find_last_of('/');
  std::string dir = slash == std::string::npos ? ""
                                               : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target
                                                : target.substr(slash + 1);
  if (name.size() > kNameMax - kTempExtra) name.resize(kNameMax - kTempExtra);
  char hex[17];
  uint64_t v = Unguessable();
  for (int i = 15; i >= 0; --i) {
    hex[i] = "0123456789abcdef"[v & 0xf];
    v >>= 4;
  }
  hex[16] = '\0';
  return dir + "." + name + "." + hex;
}

// A link that the system or the user itself made (owned by root or by the
// effective user). A link of anybody else is never followed, whatever it
// leads to: it may have been planted.
bool OwnLink(const EntryInfo& link) {
  return link.owner == 0 || link.owner == static_cast<uint32_t>(::geteuid());
}

// An own link that leads to something other than a file or a directory (a
// FIFO, a device): the report is meant to go where it leads.
bool LinkLeadsToAStream(Env* env, const std::string& path,
                        const EntryInfo& link) {
  if (!OwnLink(link)) return false;
  EntryInfo dest{};
  if (env->EntryStatus(path.c_str(), true, &dest) != 0) return false;
  return dest.kind == FileKind::kOther;
}

}  // namespace

FileReplacement::~FileReplacement() { Abort(); }

FILE* FileReplacement::Open(const char* path, const char* mode) {
  if (stream_ != nullptr || path == nullptr || mode == nullptr ||
      mode[0] != 'w') {
    errno = EINVAL;
    return nullptr;
  }
  Env* env = CurrentEnv();
  std::string target = MapPath(path);

  // Decide from what is at the path now; a link is looked at, not through.
  // A path without an entry name ("", "dir/") has nothing to replace: it
  // is opened as it is, for the errors fopen gives it.
  bool noName = target.empty() || target.back() == '/';
  // A name of one of the process's descriptors means that descriptor, even
  // when it leads to a regular file: write to it, never replace it.
  int fd = noName ? -1 : DescriptorBehindName(target);
  if (fd >= 0) {
    FILE* raw = env->OpenDescriptor(fd);
    if (raw == nullptr) return nullptr;
    stream_ = vt_fadopt(raw, mode);
    return stream_;
  }
  EntryInfo entry{};
  int statErr = noName ? 0 : env->EntryStatus(target.c_str(), false, &entry);
  FileKind kind = entry.kind;
  uint32_t perms = entry.perms;
  bool inPlace = noName;
  if (!noName && statErr == 0) {
    inPlace = kind == FileKind::kDirectory || kind == FileKind::kOther ||
              (kind == FileKind::kLink &&
               (LinkLeadsToAStream(env, target, entry) ||
                // The system's own links are never renamed over.
                (OwnLink(entry) && InSystemTree(target))));
  }
  if (inPlace) {
    stream_ = vt_fopen(path, mode);
    return stream_;
  }
  // Only the permission bits of a regular report carry over; set-id and
  // sticky bits have no meaning for a report and are not copied.
  bool keepPerms = statErr == 0 && kind == FileKind::kRegular;
  perms &= 0777u;

  // Best of all, a file without a name until it is complete: nothing of it
  // can be left behind, whatever ends the process. Where the file system
  // has none, a named new file; its errors are those of today's open.
  FILE* raw = env->OpenUnnamedFile(target.c_str());
  if (raw != nullptr) return Adopt(raw, mode, target, "", -1, keepPerms, perms);

  std::string temp;
  int slot = -1;
  for (int attempt = 0; attempt < kTempTries; ++attempt) {
    temp = TempPathFor(target);
    // Held before it exists: a signal between the creation and the hold
    // would otherwise leave the file behind.
    slot = HoldPendingFile(temp.c_str());
    if (slot < 0) {
      errno = temp.size() >= kPendingPathMax ? ENAMETOOLONG : EMFILE;
      return nullptr;
    }
    raw = env->OpenRegularFile(temp.c_str(), "wbx");
    if (raw != nullptr) break;
    int err = errno;
    ReleasePendingFile(slot);
    slot = -1;
    errno = err;
    if (err != EEXIST) return nullptr;
  }
  if (raw == nullptr) return nullptr;  // errno: EEXIST
  return Adopt(raw, mode, target, temp, slot, keepPerms, perms);
}

FILE* FileReplacement::Adopt(FILE* raw, const char* mode,
                             const std::string& target, const std::string& temp,
                             int slot, bool keepPerms, uint32_t perms) {
  Env* env = CurrentEnv();
  // Undoes what Open made: the new file (named or not) and its hold.
  auto drop = [&](int err) {
    if (!temp.empty()) env->RemoveFile(temp.c_str());
    ReleasePendingFile(slot);
    errno = err;
    return nullptr;
  };
  if (keepPerms) {
    int err = env->SetFileMode(raw, perms);
    if (err != 0) {
      std::fclose(raw);
      return drop(err);
    }
  }
  FILE* stream = vt_fadopt(raw, mode);
  if (stream == nullptr) return drop(errno);  // raw is closed
  stream_ = stream;
  raw_ = raw;
  target_ = target;
  temp_ = temp;
  slot_ = slot;
  unnamed_ = temp.empty();
  return stream_;
}

int FileReplacement::Commit() {
  if (stream_ == nullptr) return EINVAL;
  if (raw_ == nullptr) {
    // In place: what is written is out once the flush has reached the
    // descriptor; the close that follows is the commit.
    errno = 0;
    int err = std::fflush(stream_) == 0 ? 0 : (errno != 0 ? errno : EIO);
    BeginCommit();
    errno = 0;
    int rc = std::fclose(stream_);
    stream_ = nullptr;
    if (rc != 0 && err == 0) err = errno != 0 ? errno : EIO;
    EndCommit(err == 0);
    return err;
  }
  Env* env = CurrentEnv();
  // A write that failed earlier leaves only the stream's error flag; the
  // new file then misses data, whatever the flush says now.
  int err = std::ferror(stream_) ? EIO : 0;
  errno = 0;
  if (err == 0 && std::fflush(stream_) != 0) err = errno != 0 ? errno : EIO;
  if (err == 0) err = env->SyncFile(raw_);
  bool linkedAtTarget = false;
  if (err == 0 && unnamed_) {
    err = LinkIntoPlace();
    linkedAtTarget = err == 0 && temp_.empty();
  }
  errno = 0;
  // Once the report has its name its data are on the disk (synced above):
  // a failing close cannot take anything from it.
  if (std::fclose(stream_) != 0 && err == 0 && !linkedAtTarget)
    err = errno != 0 ? errno : EIO;
  stream_ = raw_ = nullptr;
  if (err == 0 && !temp_.empty()) {
    BeginCommit();
    err = env->RenameFile(temp_.c_str(), target_.c_str());
    if (err != 0) env->RemoveFile(temp_.c_str());
    Release();
    EndCommit(err == 0);
    return err;
  }
  if (err != 0 && !temp_.empty()) env->RemoveFile(temp_.c_str());
  Release();
  return err;
}

int FileReplacement::LinkIntoPlace() {
  Env* env = CurrentEnv();
  // A report that is not there yet gets its name in one step; a name
  // already taken (the old report, a link, another run's report) can only
  // be replaced by a rename, so the file is first linked under a fresh
  // name of its own beside it. That name is held for the cancel handler
  // before it exists.
  BeginCommit();
  int err = env->LinkUnnamedFile(raw_, target_.c_str());
  if (err == 0) {
    EndCommit(true);
    return 0;
  }
  EndCommit(false);
  if (err != EEXIST) return err;
  for (int attempt = 0; attempt < kTempTries; ++attempt) {
    std::string temp = TempPathFor(target_);
    int slot = HoldPendingFile(temp.c_str());
    if (slot < 0) return temp.size() >= kPendingPathMax ? ENAMETOOLONG : EMFILE;
    err = env->LinkUnnamedFile(raw_, temp.c_str());
    if (err == 0) {
      temp_ = temp;
      slot_ = slot;
      return 0;
    }
    ReleasePendingFile(slot);
    if (err != EEXIST) return err;
  }
  return EEXIST;
}

void FileReplacement::Abort() {
  if (stream_ == nullptr) return;
  std::fclose(stream_);
  stream_ = raw_ = nullptr;
  if (!temp_.empty()) CurrentEnv()->RemoveFile(temp_.c_str());
  Release();
}

void FileReplacement::Release() {
  ReleasePendingFile(slot_);
  slot_ = -1;
  unnamed_ = false;
  temp_.clear();
  target_.clear();
}

}  // namespace vtplat
