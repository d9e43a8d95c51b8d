/*
 * Replaces the trace module with one that formats each message and appends it to a list in memory.
 * The print entry points differ only in how they get channel and level, and all end in Record.
 * Tests then read the list back through the Trc functions, which also report the initialization
 * calls.
 */
#include "roster/rostertrc_fake.h"

#include "trace/nmtrc.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// A function-local static is built on first use, so a record made during another file's static
// initialization still finds a list.
std::vector<TrcRecord>& Records() {
  static std::vector<TrcRecord> records;
  return records;
}
int g_initCalls = 0;
unsigned short g_lastInitType = 0;

void Record(unsigned int channel, unsigned int level, const char* file,
            unsigned int line, const char* format, va_list args) {
  // Longer messages are cut to 4095 characters plus the terminator.
  char text[4096];
  vsnprintf(text, sizeof(text), format, args);
  Records().push_back(TrcRecord{channel, level, file ? file : "", line, text});
}

}  // namespace

const std::vector<TrcRecord>& TrcRecords() { return Records(); }
// Empties the records only; the initialization count and type carry over.
void TrcRecorderClear() { Records().clear(); }
int TrcInitCalls() { return g_initCalls; }
unsigned short TrcLastInitType() { return g_lastInitType; }

std::vector<std::string> TrcTexts() {
  std::vector<std::string> texts;
  for (const TrcRecord& r : Records()) texts.push_back(r.text);
  return texts;
}

bool TrcHas(unsigned int level, const std::string& text) {
  for (const TrcRecord& r : Records()) {
    if (r.level == level && r.text == text) return true;
  }
  return false;
}

int NMtrcInit(unsigned short type, void*) {
  ++g_initCalls;
  g_lastInitType = type;
  return 1;
}

void NMtrcGetSetting(int* fileMode, char* dir, unsigned int* size,
                     unsigned int* level) {
  // Null pointers are skipped, so a caller may ask for some settings only.
  if (fileMode) *fileMode = 0;
  if (dir) *dir = '\0';
  if (size) *size = 1024000;
  if (level) *level = 3;
}

void NMtrcPrint(unsigned int channel, unsigned int level, const char* file,
                unsigned int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Record(channel, level, file, line, format, args);
  va_end(args);
}

// A variadic function cannot pass its arguments on directly, so each numbered variant opens its
// own va_list and hands it to Record with n as the channel.
#define VT_TRCREC_FIXED(n)                                                \
  void NMtrcPrint##n(unsigned int level, const char* file,                \
                     unsigned int line, const char* format, ...) {        \
    va_list args;                                                         \
    va_start(args, format);                                               \
    Record(n, level, file, line, format, args);                           \
    va_end(args);                                                         \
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
  // This entry point takes no level, so its records are stored with level 0.
  Record(channel, 0, file, line, format, args);
  va_end(args);
}

int NMtrcGetHandle(void* handle96) {
  // The caller's buffer must hold at least 96 bytes.
  memset(handle96, 0, 96);
  return 0;
}

int NMtrcTerm() { return 0; }
