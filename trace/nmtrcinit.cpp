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
  NMtrcCurrentState().fileMode = 1;

  static const char* const kOldFiles[] = {
      ".\\VtTrace1.txt", ".\\VtTrace2.txt", ".\\VtTrace3.txt",
      ".\\VtTrace4.txt", ".\\VtTrace5.txt", ".\\VtTrace6.txt",
      ".\\VtTrace7.txt", ".\\VtTrace8.txt", ".\\VtTrace9.txt"};
  for (const char* f : kOldFiles) DeleteFileA(f);

  CString& traceDir = NMtrcCurrentDir();
  traceDir.Empty();

  unsigned level = NMiniGetTraceLevel();
  if (level != 0) NMtrcCurrentState().level = level;
  unsigned size = NMiniGetTraceSize();
  if (size != 0) NMtrcCurrentState().sizeLimit = size;

  CString dir = NMiniGetTraceDir();
  if (!dir.IsEmpty()) dir += '\\';
  if (type < 1 || type > 10) return 0;
  dir += kComponentDirs[type - 1];
  dir += '\\';

  if (!CreateDirectoryA(dir, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return 0;
  traceDir = dir;
  NMtrcCurrentState().dirReady = 1;
  return 1;
}

int InitOnce(unsigned short type, void* handle) {
  if (NMiniGetTraceOriginal() == 0) {
    switch (type) {
      case 1: return NMtrcCurrentService().OpenService("DoRadove");
      case 7: return NMtrcCurrentService().OpenService("VtNmsv");
      case 8:
      case 9: break;
      default:
        NMtrcCurrentService().SetMode(1);
        return NMtrcCurrentService().AttachHandle(handle);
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
  if (fileMode) *fileMode = NMtrcCurrentState().fileMode;
  if (dir) {
    const char* text = NMtrcCurrentDirText();
    std::memcpy(dir, text, std::strlen(text) + 1);
  }
  if (size) *size = NMtrcCurrentState().sizeLimit;
  if (level) *level = NMtrcCurrentState().level;
}
