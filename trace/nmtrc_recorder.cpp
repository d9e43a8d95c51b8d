#include "trace/nmtrc_recorder.h"

#include <cstdio>

#include "trace/nmtrc.h"
#include "trace/nmtrc_recorder_store.h"

namespace {

struct Recorder {
  std::vector<TrcRecord> records;
  bool silent = false;
  int initCalls = 0;
  unsigned short lastInitType = 0;
};

Recorder& TheRecorder() {
  static Recorder recorder;
  return recorder;
}

}  // namespace

void TrcRecordCall(unsigned int channel, unsigned int level, const char* file,
                   unsigned int line, const char* format, va_list args) {
  if (TheRecorder().silent) return;
  // Formats like the trace module does (1024-byte message), so a wrong
  // argument type shows up in the text.
  char message[1024];
  vsnprintf(message, sizeof message, format, args);
  TheRecorder().records.push_back(
      TrcRecord{channel, level, file ? file : "", line, message});
}

void TrcRecordInit(unsigned short type) {
  ++TheRecorder().initCalls;
  TheRecorder().lastInitType = type;
}

const std::vector<TrcRecord>& TrcRecords() { return TheRecorder().records; }

void TrcRecorderClear() { TheRecorder().records.clear(); }

void TrcRecorderSetSilent(bool silent) { TheRecorder().silent = silent; }

std::vector<std::string> TrcTexts() {
  std::vector<std::string> texts;
  for (const TrcRecord& r : TrcRecords()) texts.push_back(r.text);
  return texts;
}

bool TrcHas(unsigned int level, const std::string& text) {
  for (const TrcRecord& r : TrcRecords()) {
    if (r.level == level && r.text == text) return true;
  }
  return false;
}

int TrcInitCalls() { return TheRecorder().initCalls; }

unsigned short TrcLastInitType() { return TheRecorder().lastInitType; }

void NMtrcPrint(unsigned int channel, unsigned int level, const char* file,
                unsigned int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  TrcRecordCall(channel, level, file, line, format, args);
  va_end(args);
}
