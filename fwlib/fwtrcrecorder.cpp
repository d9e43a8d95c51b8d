#include "fwlib/fwtrcrecorder.h"

#include <cstdarg>
#include <cstdio>

#include "trace/nmtrc.h"

namespace {

struct Recorder {
  std::vector<FwTrcRecord> records;
  bool silent = false;
};

Recorder& TheRecorder() {
  static Recorder recorder;
  return recorder;
}

}  // namespace

const std::vector<FwTrcRecord>& FwTrcRecords() { return TheRecorder().records; }

void FwTrcClear() { TheRecorder().records.clear(); }

void FwTrcSetSilent(bool silent) { TheRecorder().silent = silent; }

void NMtrcPrint(unsigned int channel, unsigned int level, const char* file,
                unsigned int line, const char* format, ...) {
  if (TheRecorder().silent) return;
  // Formats like the trace module does (1024-byte message), so a wrong
  // argument type shows up in the text.
  char message[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  TheRecorder().records.push_back(
      {channel, level, file ? file : "", line, message});
}
