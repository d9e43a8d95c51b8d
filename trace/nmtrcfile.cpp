#include "trace/nmtrcfile.h"

#include "platform/fileapi.h"
#include "platform/textio.h"
#include "platform/timeapi.h"
#include "trace/nmtrcfields.h"
#include "trace/nmtrcstate.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

bool IsRegular(const struct _stat64i32& st) {
  return (st.st_mode & S_IFMT) == S_IFREG;
}

// Moves a file that grew past the limit to its ".bak" name in one step, so
// that no record is lost between a copy and a delete. Only a regular file
// is moved (a link or a FIFO planted there is never followed, and no record
// is written to it either). Returns true when the file must be started
// afresh because no backup could be made: the limit holds even then.
bool RotateIfFull(const CString& path) {
  struct _stat64i32 st;
  if (VtLinkStatus(path, &st) != 0 || !IsRegular(st)) return false;
  if (static_cast<uint32_t>(st.st_size) <= g_nmtrcState.sizeLimit) return false;
  CString backup = path.Left(path.GetLength() - 4) + ".bak";
  if (MoveFileExA(path, backup, MOVEFILE_REPLACE_EXISTING)) return false;
  // A stale backup that the move cannot replace goes first (a directory of
  // that name stays: only the trace files are ours to remove).
  DeleteFileA(backup);
  if (MoveFileExA(path, backup, MOVEFILE_REPLACE_EXISTING)) return false;
  // Still no backup: the old records go, as the copy-then-delete of the
  // suite's writer lost them when its copy failed.
  DeleteFileA(path);
  return true;
}

}  // namespace

void NMtrcWriteFile(CString traceFile, CString sourceFile, unsigned int line,
                    const char* message) {
  if (!g_nmtrcState.dirReady) return;

  CString path;
  path += g_nmtrcTraceDir.Get();
  path += traceFile;
  const bool afresh = RotateIfFull(path);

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

  // A link, FIFO, device or directory at the path is a file that cannot be
  // opened: the open neither follows nor waits, and the record is lost.
  // When the delete of a file to start afresh failed too, truncating it is
  // the last way to keep the limit.
  FILE* fp = vt_fopen_regular(path, afresh ? "w" : "a");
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
