// The entry points besides NMtrcPrint, for tests that link no trace module.
#include <cstring>

#include "trace/nmtrc.h"
#include "trace/nmtrc_recorder_store.h"

// Ignores the handle and reports success, so callers go on as if tracing were set up.
int NMtrcInit(unsigned short type, void*) {
  TrcRecordInit(type);
  return 1;
}

// File mode off, the defaults of the other settings.
void NMtrcGetSetting(int* fileMode, char* dir, unsigned int* size,
                     unsigned int* level) {
  if (fileMode) *fileMode = 0;
  // Only the first byte is written, which makes dir an empty string.
  if (dir) *dir = '\0';
  if (size) *size = 1024000;
  if (level) *level = 3;
}

// The number n serves twice, as the suffix of the function name and as the channel that is
// recorded.
#define VT_TRCREC_FIXED(n)                                                    \
  void NMtrcPrint##n(unsigned int level, const char* file, unsigned int line, \
                     const char* format, ...) {                               \
    va_list args;                                                             \
    va_start(args, format);                                                   \
    TrcRecordCall(n, level, file, line, format, args);                        \
    va_end(args);                                                             \
  }
VT_TRCREC_FIXED(1)
VT_TRCREC_FIXED(2)
VT_TRCREC_FIXED(3)
VT_TRCREC_FIXED(4)
VT_TRCREC_FIXED(5)
VT_TRCREC_FIXED(6)
VT_TRCREC_FIXED(7)
VT_TRCREC_FIXED(8)
VT_TRCREC_FIXED(9)
VT_TRCREC_FIXED(10)

void NMtrcPrintX(unsigned int channel, const char* file, unsigned int line,
                 const char* format, ...) {
  va_list args;
  va_start(args, format);
  // This entry point takes no level, so 0 is stored in its place.
  TrcRecordCall(channel, 0, file, line, format, args);
  va_end(args);
}

int NMtrcGetHandle(void* handle96) {
  // The area is cleared although the result is failure, so a caller that ignores the result reads
  // zeros and not old memory.
  memset(handle96, 0, 96);
  return 0;
}

int NMtrcTerm() { return 0; }
