#include "trace/nmtrc_recorder.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/runcontext.h"
#include "trace/nmtrcsink.h"
#include "trace/vtruncontext.h"

namespace {

class Recorder final : public NMtrcSink {
 public:
  void Print(unsigned int channel, unsigned int level, const char* file,
             unsigned int line, const char* format, va_list args) override {
    if (silent) return;
    // Formats like the trace module does (1024-byte message), so a wrong
    // argument type shows up in the text.
    char message[1024];
    vsnprintf(message, sizeof message, format, args);
    std::lock_guard<std::mutex> hold(mutex);
    records.push_back(
        TrcRecord{channel, level, file ? file : "", line, message});
  }

  int Init(unsigned short type, void*) override {
    std::lock_guard<std::mutex> hold(mutex);
    ++initCalls;
    lastInitType = type;
    return 1;
  }

  std::mutex mutex;
  std::vector<TrcRecord> records;
  std::atomic<bool> silent{false};
  int initCalls = 0;
  unsigned short lastInitType = 0;
};

// Never destroyed: static objects still trace in their destructors.
Recorder& TheRecorder() {
  static Recorder* const recorder = new Recorder;
  return *recorder;
}

// Bound before every other static object of the program is built (the
// lowest priority open to programs) and never unbound, so that none of
// their trace calls, nor those of threads still running at exit, reaches
// the real trace module.
struct RecorderBinding {
  RecorderBinding() { new vtplat::ScopedRun<VtRunContext>(&TheRecorder()); }
};
__attribute__((init_priority(101))) const RecorderBinding g_install;

}  // namespace

const std::vector<TrcRecord>& TrcRecords() { return TheRecorder().records; }

void TrcRecorderClear() {
  std::lock_guard<std::mutex> hold(TheRecorder().mutex);
  TheRecorder().records.clear();
}

void TrcRecorderSetSilent(bool silent) { TheRecorder().silent = silent; }

std::vector<std::string> TrcTexts() {
  std::lock_guard<std::mutex> hold(TheRecorder().mutex);
  std::vector<std::string> texts;
  for (const TrcRecord& r : TheRecorder().records) texts.push_back(r.text);
  return texts;
}

bool TrcHas(unsigned int level, const std::string& text) {
  std::lock_guard<std::mutex> hold(TheRecorder().mutex);
  for (const TrcRecord& r : TheRecorder().records) {
    if (r.level == level && r.text == text) return true;
  }
  return false;
}

int TrcInitCalls() { return TheRecorder().initCalls; }

unsigned short TrcLastInitType() { return TheRecorder().lastInitType; }
