#include "trace/nmtrcfile.h"

#include "platform/env.h"
#include "platform/fileapi.h"
#include "platform/textio.h"
#include "platform/timeapi.h"
#include "platform/winpath.h"
#include "trace/nmtrcfields.h"
#include "trace/nmtrcstate.h"
#include "tracesvc/trcformat.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// How long a writer keeps reopening a file that other processes move
// while it waits for the lock: each time means another process moved the
// file in the meantime, which many runs writing at once with a small size
// limit do often, so no count of tries would do. The bound is the lock's
// own (kNMtrcLockWaitMs of the Env's clock): past it the record goes
// into the file this writer holds, moved or not, rather than make the run
// wait any longer.

// The trace file at path, opened for appending and locked against every
// other writer, so that the size check, the move to the backup and the
// record are one step for all processes that write there: none appends to
// a file another has just moved, and no two move one file. A file that
// grew past the limit is moved to its ".bak" name in one step (no record
// is lost between a copy and a delete) and the current one opened
// instead. Only a regular file is opened, locked or moved: a link or a
// FIFO planted there is never followed, and gets no record either.
// Returns the binary stream (locked until it is closed), or null when the
// file cannot be opened.
FILE* OpenCurrent(const CString& path, const CString& backup) {
  vtplat::Env* env = vtplat::CurrentEnv();
  const std::string mapped = vtplat::MapPath(path);
  const uint64_t until = env->GetClock()->NowMs() + kNMtrcLockWaitMs;
  for (;;) {
    FILE* raw = env->OpenRegularFile(mapped.c_str(), "ab");
    if (raw == nullptr) return nullptr;
    bool atPath = false;
    uint64_t size = 0;
    int lockErr = NMtrcCurrentState().lockGivenUp
                      ? ETIMEDOUT
                      : env->LockFile(raw, kNMtrcLockWaitMs);
    if (lockErr == ETIMEDOUT) {
      // Another opener holds the lock and does not let go: the records
      // still go out, unlocked, and the run never waits on it again.
      NMtrcCurrentState().lockGivenUp = 1;
    } else if (lockErr != 0) {
      std::fclose(raw);
      return nullptr;
    }
    if (env->StreamStatus(raw, mapped.c_str(), &atPath, &size) != 0) {
      std::fclose(raw);
      return nullptr;
    }
    if (!atPath) {  // moved while this process waited for the lock
      // Still a trace file (the backup, most likely): the record is kept
      // there once the bound has passed.
      if (env->GetClock()->NowMs() > until) return raw;
      std::fclose(raw);
      continue;
    }
    if (size <= NMtrcCurrentState().sizeLimit) return raw;
    if (MoveFileExA(path, backup, MOVEFILE_REPLACE_EXISTING)) {
      std::fclose(raw);
      continue;
    }
    // A stale backup that the move cannot replace goes first (a directory
    // of that name stays: only the trace files are ours to remove).
    DeleteFileA(backup);
    if (MoveFileExA(path, backup, MOVEFILE_REPLACE_EXISTING) ||
        // Still no backup: the old records go, as the copy-then-delete of
        // the suite's writer lost them when its copy failed, and the limit
        // holds.
        DeleteFileA(path)) {
      std::fclose(raw);
      continue;
    }
    // Not even that: cutting the file is the last way to keep the limit.
    if (env->TruncateFile(raw) != 0) {
      std::fclose(raw);
      return nullptr;
    }
    return raw;
  }
}

}  // namespace

void NMtrcWriteFile(CString traceFile, CString sourceFile, unsigned int line,
                    const char* message) {
  if (!NMtrcCurrentState().dirReady) return;

  CString path;
  path += NMtrcCurrentDir();
  path += traceFile;
  CString backup = path.Left(path.GetLength() - 4) + ".bak";

  // Every allocation happens before the open, so an out-of-memory
  // exception cannot leave the file open. The location field is built in
  // place; only one too long for the buffer takes the strings.
  int slash = sourceFile.FindLast('\\');
  const char* base = static_cast<const char*>(sourceFile) +
                     (slash >= 0 ? slash + 1 : 0);
  char fieldBuf[256];
  int fieldLen = NMtrcFormatLocation(fieldBuf, sizeof fieldBuf, base, line);
  CString field;
  if (fieldLen < 0) {
    CString location;
    location.Format("%s(%u)", base, line);
    field.Format("%-18s: ", static_cast<const char*>(location));
  }
  // A line break in the name would start a record of its own, as one in
  // the message would (the entry points blank those).
  if (fieldLen >= 0) {
    vttrc::BlankLineBreaks(fieldBuf, static_cast<size_t>(fieldLen));
  } else {
    const int length = field.GetLength();
    vttrc::BlankLineBreaks(field.GetBuffer(length),
                           static_cast<size_t>(length));
    field.ReleaseBuffer(length);
  }

  // A link, FIFO, device or directory at the path is a file that cannot be
  // opened: the open neither follows nor waits, and the record is lost.
  FILE* raw = OpenCurrent(path, backup);
  if (raw == nullptr) return;
  FILE* fp = vt_fadopt(raw, "a");  // closes raw when it fails
  if (fp == nullptr) return;

  SYSTEMTIME st;
  GetLocalTime(&st);
  char stamp[kNMtrcStampSize];
  int stampLen = NMtrcFormatStamp(stamp, st);

  std::fseek(fp, 0, SEEK_END);
  std::fwrite(stamp, 1, static_cast<size_t>(stampLen), fp);
  if (fieldLen >= 0) {
    std::fwrite(fieldBuf, 1, static_cast<size_t>(fieldLen), fp);
  } else {
    std::fwrite(static_cast<const char*>(field), 1,
                static_cast<size_t>(field.GetLength()), fp);
  }
  std::fwrite(message, 1, std::strlen(message), fp);
  std::fclose(fp);
}
