#include "trace/nmtrc.h"

#include "mx/mxstr.h"
#include "nmutil/nmreg.h"
#include "platform/fileapi.h"
#include "trace/nmtrcsink.h"
#include "trace/nmtrcstate.h"

#include <cstring>

namespace {

// Trace directory name of each component type 1..10.
const char* const kComponentDirs[] = {
    "NM01_GUI", "NM02_ND", "NM03_HM", "NM04_NP", "NM05_MT",
    "NM06_AF",  "NM07_PS", "NM08_T1", "NM09_T2", "NM10_T3"};

int InitFileMode(unsigned short type) {
  g_nmtrcState.fileMode = 1;

  static const char* const kOldFiles[] = {
      ".\\VtTrace1.txt", ".\\VtTrace2.txt", ".\\VtTrace3.txt",
      ".\\VtTrace4.txt", ".\\VtTrace5.txt", ".\\VtTrace6.txt",
      ".\\VtTrace7.txt", ".\\VtTrace8.txt", ".\\VtTrace9.txt"};
  for (const char* f : kOldFiles) DeleteFileA(f);

  CString& traceDir = g_nmtrcTraceDir.Get();
  traceDir.Empty();

  unsigned level = NMiniGetTraceLevel();
  if (level != 0) g_nmtrcState.level = level;
  unsigned size = NMiniGetTraceSize();
  if (size != 0) g_nmtrcState.sizeLimit = size;

  CString dir = NMiniGetTraceDir();
  if (!dir.IsEmpty()) dir += '\\';
  if (type < 1 || type > 10) return 0;
  dir += kComponentDirs[type - 1];
  dir += '\\';

  if (!CreateDirectoryA(dir, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return 0;
  traceDir = dir;
  g_nmtrcState.dirReady = 1;
  return 1;
}

int InitOnce(unsigned short type, void* handle) {
  if (NMiniGetTraceOriginal() == 0) {
    switch (type) {
      case 1: return g_nmtrcService.OpenService("DoRadove");
      case 7: return g_nmtrcService.OpenService("VtNmsv");
      case 8:
      case 9: break;
      default:
        g_nmtrcService.SetMode(1);
        return g_nmtrcService.AttachHandle(handle);
    }
  }
  return InitFileMode(type);
}

}  // namespace

int NMtrcInit(unsigned short type, void* handle) {
  if (NMtrcSink* sink = NMtrcCurrentSink()) return sink->Init(type, handle);
  const int rc = InitOnce(type, handle);
  NMtrcRefreshLevelGate();
  return rc;
}

void NMtrcGetSetting(int* fileMode, char* dir, unsigned int* size,
                     unsigned int* level) {
  if (fileMode) *fileMode = g_nmtrcState.fileMode;
  if (dir) {
    const char* text = g_nmtrcTraceDir.Text();
    std::memcpy(dir, text, std::strlen(text) + 1);
  }
  if (size) *size = g_nmtrcState.sizeLimit;
  if (level) *level = g_nmtrcState.level;
}
