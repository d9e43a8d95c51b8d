#include "trace/nmtrcfile.h"

#include "platform/fileapi.h"
#include "platform/textio.h"
#include "platform/timeapi.h"
#include "trace/nmtrcstate.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Moves a file that grew past the limit to its ".bak" name in one step, so
// that no record is lost between a copy and a delete and a failed move
// leaves the file where it is.
void RotateIfFull(const CString& path) {
  struct _stat64i32 st;
  if (_stat64i32(path, &st) != 0) return;
  if (static_cast<uint32_t>(st.st_size) <= g_nmtrcState.sizeLimit) return;
  CString backup = path.Left(path.GetLength() - 4) + ".bak";
  MoveFileExA(path, backup, MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

void NMtrcWriteFile(CString traceFile, CString sourceFile, unsigned int line,
                    const char* message) {
  if (!g_nmtrcState.dirReady) return;

  CString path;
  path += g_nmtrcTraceDir.Get();
  path += traceFile;
  RotateIfFull(path);

  // Every allocation happens before the open, so an out-of-memory
  // exception cannot leave the file open.
  int slash = sourceFile.FindLast('\\');
  CString base = slash >= 0 ? sourceFile.Mid(slash + 1) : sourceFile;
  CString location;
  location.Format("%s(%u)", static_cast<const char*>(base), line);
  CString field;
  field.Format("%-18s: ", static_cast<const char*>(location));

  FILE* fp = vt_fopen(path, "a");
  if (fp == nullptr) return;

  SYSTEMTIME st;
  GetLocalTime(&st);
  char stamp[64];
  int stampLen = std::snprintf(stamp, sizeof stamp, "%4d/%02d/%02d %02d:%02d:%02d:%03d ",
                               st.wYear, st.wMonth, st.wDay, st.wHour,
                               st.wMinute, st.wSecond, st.wMilliseconds);

  std::fseek(fp, 0, SEEK_END);
  std::fwrite(stamp, 1, static_cast<size_t>(stampLen), fp);
  std::fwrite(static_cast<const char*>(field), 1, static_cast<size_t>(field.GetLength()), fp);
  std::fwrite(message, 1, std::strlen(message), fp);
  std::fclose(fp);
}
