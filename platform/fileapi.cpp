/*
 * Implements a handful of Win32 file calls and two status queries on top of whichever Env is
 * current when the call is made. A path argument first goes through MapPath, the mapped string
 * goes to the Env, and an errno value that comes back is turned into the caller's kind of error.
 * The Win32 calls return FALSE and leave a code in the per-thread last error; the status queries
 * return -1 and set errno instead. Success leaves the last error untouched, so its value tells
 * something only right after a FALSE return.
 */
#include "platform/fileapi.h"

#include "platform/env.h"
#include "platform/winpath.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <sys/stat.h>

namespace {

// Win32 keeps the last error per thread.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// Returning false, which converts to FALSE, lets a caller record the code and leave in one
// statement: return Fail(code).
bool Fail(DWORD code) {
  t_lastError = code;
  return false;
}

// The directory part of a mapped path ("." when it has none).
std::string ParentOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // For "/x" the slash is at 0 and substr would give an empty string, so the root needs its own
  // case; "/a/b" gives "/a" below.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Windows tells a missing file (2) from a missing directory on the way to
// it (3); POSIX says ENOENT for both.
DWORD MissingCode(vtplat::Env* env, const std::string& path) {
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  bool isDir = false;
  int err = env->FileStatus(ParentOf(path).c_str(), nullptr, &isDir, nullptr);
  // A parent that exists but is a regular file counts as a missing directory (3), and so does a
  // parent whose status cannot be read.
  return err == 0 && isDir ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// The second look at the file system happens only for ENOENT; other errors need no path and go
// straight to the table.
DWORD CodeFor(vtplat::Env* env, const std::string& path, int err) {
  return err == ENOENT ? MissingCode(env, path) : VtWin32FromErrno(err);
}

}  // namespace

DWORD VtWin32FromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBUSY:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return ERROR_DISK_FULL;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EIO: return ERROR_GEN_FAILURE;
    default: return ERROR_GEN_FAILURE;
  }
}

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

BOOL DeleteFileA(LPCSTR path) {
  vtplat::Env* env = vtplat::CurrentEnv();
  std::string p = vtplat::MapPath(path);
  int err = env->RemoveFile(p.c_str());
  if (err != 0) return Fail(CodeFor(env, p, err));
  return TRUE;
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  vtplat::Env* env = vtplat::CurrentEnv();
  std::string src = vtplat::MapPath(from);
  std::string dst = vtplat::MapPath(to);

  bool isDir = false;
  int err = env->FileStatus(src.c_str(), nullptr, &isDir, nullptr);
  if (err != 0) return Fail(CodeFor(env, src, err));
  // fopen can open a directory for reading on Linux and fail only at the first read. Refusing it
  // here comes before the target is created or truncated.
  if (isDir) return Fail(ERROR_ACCESS_DENIED);

  FILE* in = env->OpenFile(src.c_str(), "rb");
  if (in == nullptr) return Fail(CodeFor(env, src, errno));
  // "x" makes the existence test and the creation one step.
  FILE* out = env->OpenFile(dst.c_str(), failIfExists ? "wbx" : "wb");
  if (out == nullptr) {
    // fclose may change errno, so the reason for the failed open is saved first.
    int e = errno;
    std::fclose(in);
    // An existing target is 80 here, while the general table would turn EEXIST into 183.
    if (e == EEXIST) return Fail(ERROR_FILE_EXISTS);
    // Creating a file needs its directory: ENOENT means the path is wrong.
    return Fail(e == ENOENT ? ERROR_PATH_NOT_FOUND : VtWin32FromErrno(e));
  }

  char buf[65536];
  DWORD code = ERROR_SUCCESS;
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, in);
    if (n > 0 && std::fwrite(buf, 1, n, out) != n) {
      code = errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
      break;
    }
    // A short count means end of file or a read error, and ferror tells which. A file of exactly
    // 65536 bytes takes a second round that reads 0 bytes and ends the loop.
    if (n < sizeof buf) {
      if (std::ferror(in)) code = ERROR_READ_FAULT;
      break;
    }
  }
  std::fclose(in);
  // Buffered bytes may reach the disk only at fclose, so a full disk can first show here. An error
  // already found in the loop is kept, being the earlier cause.
  if (std::fclose(out) != 0 && code == ERROR_SUCCESS) {
    code = errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
  }
  if (code != ERROR_SUCCESS) return Fail(code);
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR path, void* /*securityAttributes*/) {
  std::string p = vtplat::MapPath(path);
  int err = vtplat::CurrentEnv()->MakeDirectory(p.c_str());
  if (err == 0) return TRUE;
  if (err == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  if (err == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
  return Fail(VtWin32FromErrno(err));
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  vtplat::Env* env = vtplat::CurrentEnv();
  std::string src = vtplat::MapPath(from);
  std::string dst = vtplat::MapPath(to);
  if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
    if (env->FileStatus(dst.c_str(), nullptr, nullptr, nullptr) == 0) {
      return Fail(ERROR_ALREADY_EXISTS);
    }
  }
  int err = env->RenameFile(src.c_str(), dst.c_str());
  if (err == 0) return TRUE;
  if (err == ENOENT) {
    // Either end may be the missing one.
    if (env->FileStatus(src.c_str(), nullptr, nullptr, nullptr) != 0) {
      return Fail(MissingCode(env, src));
    }
    return Fail(ERROR_PATH_NOT_FOUND);
  }
  // A target directory that is not empty gives either errno value. Both become 5 here, where the
  // table would give 183 or 145.
  if (err == EEXIST || err == ENOTEMPTY) return Fail(ERROR_ACCESS_DENIED);
  return Fail(VtWin32FromErrno(err));
}

int _stat64i32(const char* path, struct _stat64i32* st) {
  if (path == nullptr || st == nullptr) {
    errno = EINVAL;
    return -1;
  }
  vtplat::Env* env = vtplat::CurrentEnv();
  std::string p = vtplat::MapPath(path);
  uint64_t size = 0;
  bool isDir = false;
  int64_t mtime = 0;
  int err = env->FileStatus(p.c_str(), &size, &isDir, &mtime);
  if (err != 0) {
    errno = err;
    return -1;
  }
  // The permission bits are fixed values, not those of the entry; VtLinkStatus reports the real
  // ones.
  st->st_mode = isDir ? (S_IFDIR | 0755) : (S_IFREG | 0644);
  st->st_mtime = mtime;
  // Keeps the low 32 bits: a size of 3221225472 (3 GiB) is stored as -1073741824.
  st->st_size = static_cast<int32_t>(static_cast<uint32_t>(size));
  return 0;
}

int VtLinkStatus(const char* path, struct _stat64i32* st) {
  if (path == nullptr || st == nullptr) {
    errno = EINVAL;
    return -1;
  }
  std::string p = vtplat::MapPath(path);
  vtplat::EntryInfo info{};
  int err = vtplat::CurrentEnv()->EntryStatus(p.c_str(), false, &info);
  if (err != 0) {
    errno = err;
    return -1;
  }
  uint32_t kind = info.kind == vtplat::FileKind::kRegular     ? S_IFREG
                  : info.kind == vtplat::FileKind::kDirectory ? S_IFDIR
                  : info.kind == vtplat::FileKind::kLink      ? S_IFLNK
                                                              : S_IFIFO;
  // The mask keeps the nine permission bits plus setuid, setgid and sticky, so nothing in perms
  // can disturb the kind bits.
  st->st_mode = kind | (info.perms & 07777u);
  st->st_mtime = 0;
  st->st_size = static_cast<int32_t>(static_cast<uint32_t>(info.size));
  return 0;
}
