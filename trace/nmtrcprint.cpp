#include "trace/nmtrc.h"

#include "trace/nmtrcfile.h"
#include "trace/nmtrcoutput.h"
#include "trace/nmtrcsink.h"
#include "trace/nmtrcstate.h"
#include "trace/nmtrctid.h"
#include "tracesvc/trcformat.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// The entry points themselves are defined here, not called through their
// level tests.
#undef NMtrcPrint
#undef NMtrcPrint1
#undef NMtrcPrint2
#undef NMtrcPrint3
#undef NMtrcPrint4
#undef NMtrcPrint5
#undef NMtrcPrint6
#undef NMtrcPrint7
#undef NMtrcPrint8
#undef NMtrcPrint9
#undef NMtrcPrint10

namespace {

constexpr size_t kMessageSize = 1024;
constexpr size_t kServiceFileSize = 260;
constexpr size_t kServiceMessageSize = 2048;

const char* const kTraceFiles[] = {
    "VtTraceX.txt", "VtTrace1.txt", "VtTrace2.txt", "VtTrace3.txt",
    "VtTrace4.txt", "VtTrace5.txt", "VtTrace6.txt", "VtTrace7.txt",
    "VtTrace8.txt", "VtTrace9.txt"};

const char* const kXTraceFiles[] = {
    "VtTraceXX.txt", "VtTrace1X.txt", "VtTrace2X.txt", "VtTrace3X.txt",
    "VtTrace4X.txt", "VtTrace5X.txt", "VtTrace6X.txt", "VtTrace7X.txt",
    "VtTrace8X.txt", "VtTrace9X.txt"};

const char* TraceFileOf(unsigned index, const char* const (&names)[10]) {
  return index >= 1 && index <= 9 ? names[index] : names[0];
}

// Whether NMtrcOutput would write or send a record of level anywhere. Most
// records of a run are of this kind only in a trace file at level 3 or a
// trace service at threshold 3: the rest are dropped unread, so they are
// not formatted at all, which saves the bulk of a silent run's trace cost.
bool Wanted(unsigned level) {
  const NMtrcState& state = NMtrcCurrentState();
  if (state.fileMode) {
    // The file writer writes nothing without its directory.
    return state.dirReady && level <= state.level;
  }
  return NMtrcCurrentService().WantsRecord(level);
}

}  // namespace

// The levels Wanted is true for are those below the gate, for the state in
// force; while a sink is in force, every call takes the full path, which
// finds it.
void NMtrcRefreshLevelGate() {
  unsigned long long gate;
  const NMtrcState& state = NMtrcCurrentState();
  if (NMtrcCurrentSink() != nullptr) {
    gate = ~0ULL;
  } else if (state.fileMode) {
    gate = state.dirReady ? static_cast<unsigned long long>(state.level) + 1
                          : 0;
  } else {
    gate = NMtrcCurrentService().SentLevels();
  }
  g_nmtrcLevelGate.store(gate, std::memory_order_relaxed);
}

namespace {

// Thread-id prefix and the caller's text, cut to fit the buffer. False
// when the format could not be applied: the record is then dropped. The
// text is always terminated and nothing reads past the terminator, so the
// rest of the buffer need not be cleared.
//
// A CR or LF in the text is written as a blank, except the record's own
// line end: the "\r\n" that ends a format that has one, when the text was
// not cut. So no value in a record (a node's identifier or property, a
// reference, a file name) can start a record of its own in a trace file
// or the log, and a record without such a value is left as it was.
bool BuildMessage(char (&buf)[kMessageSize], const char* format, va_list args) {
  int prefix = 0;
  const char* text = NMtrcThreadPrefixText(&prefix);
  std::memcpy(buf, text, static_cast<size_t>(prefix));
  const size_t room = sizeof buf - static_cast<size_t>(prefix);
  const int n = std::vsnprintf(buf + prefix, room, format, args);
  if (n < 0) return false;
  const size_t written = static_cast<size_t>(n) < room ? static_cast<size_t>(n)
                                                       : room - 1;
  size_t checked = written;
  const size_t formatLength = std::strlen(format);
  if (static_cast<size_t>(n) < room && written >= 2 && formatLength >= 2 &&
      std::strcmp(format + formatLength - 2, "\r\n") == 0) {
    checked -= 2;  // the text ends in the format's own "\r\n" too
  }
  vttrc::BlankLineBreaks(buf + prefix, checked);
  return true;
}

// Copies at most size - 1 bytes of text into buf and terminates it; a
// null text gives "".
void CopyCut(char* buf, size_t size, const char* text) {
  size_t n = text ? strnlen(text, size - 1) : 0;
  std::memcpy(buf, text ? text : "", n);
  buf[n] = '\0';
}

}  // namespace

void NMtrcOutput(unsigned int fileIndex, int channelCode, unsigned int level,
                 const char* sourceFile, unsigned int line,
                 const char* message) {
  const NMtrcState& state = NMtrcCurrentState();
  if (state.fileMode) {
    if (level > state.level) return;
    NMtrcWriteFile(TraceFileOf(fileIndex, kTraceFiles), CString(sourceFile),
                   line, message);
    return;
  }
  char file[kServiceFileSize];
  CopyCut(file, sizeof file, sourceFile);
  vttrc::BlankLineBreaks(file, std::strlen(file));
  char text[kServiceMessageSize];
  CopyCut(text, sizeof text, message);
  NMtrcCurrentService().WriteRecord(level, file, line, channelCode, 0, text);
}

namespace {

// Formats one record and hands it on; a message that cannot be formatted is
// dropped.
void OutputV(unsigned int index, int code, unsigned int level, const char* file,
             unsigned int line, const char* format, va_list args) {
  char msg[kMessageSize];
  if (BuildMessage(msg, format, args))
    NMtrcOutput(index, code, level, file, line, msg);
}

}  // namespace

// With a sink installed, a call goes there and nowhere else (va_start
// needs the entry point's own frame, hence a macro).
#define VT_NMTRC_TO_SINK(channel, level)                       \
  if (NMtrcSink* sink = NMtrcCurrentSink()) {                  \
    va_list sinkArgs;                                          \
    va_start(sinkArgs, format);                                \
    sink->Print(channel, level, file, line, format, sinkArgs); \
    va_end(sinkArgs);                                          \
    return;                                                    \
  }

void NMtrcPrint(unsigned int channel, unsigned int level, const char* file,
                unsigned int line, const char* format, ...) {
  VT_NMTRC_TO_SINK(channel, level)
  if (!Wanted(level)) return;
  unsigned index = channel >= 1 && channel <= 9 ? channel : 10;
  int code = 0x64 + static_cast<int>(index);
  if (channel == 3) code = 0x68;  // channels 3 and 4 trade codes here only
  if (channel == 4) code = 0x67;
  va_list args;
  va_start(args, format);
  OutputV(index, code, level, file, line, format, args);
  va_end(args);
}

#define VT_NMTRC_PRINT_FIXED(n)                                               \
  void NMtrcPrint##n(unsigned int level, const char* file, unsigned int line, \
                     const char* format, ...) {                               \
    VT_NMTRC_TO_SINK(n, level)                                                \
    if (!Wanted(level)) return;                                               \
    va_list args;                                                             \
    va_start(args, format);                                                   \
    OutputV(n, 0x64 + (n), level, file, line, format, args);                  \
    va_end(args);                                                             \
  }

VT_NMTRC_PRINT_FIXED(1)
VT_NMTRC_PRINT_FIXED(2)
VT_NMTRC_PRINT_FIXED(3)
VT_NMTRC_PRINT_FIXED(4)
VT_NMTRC_PRINT_FIXED(5)
VT_NMTRC_PRINT_FIXED(6)
VT_NMTRC_PRINT_FIXED(7)
VT_NMTRC_PRINT_FIXED(8)
VT_NMTRC_PRINT_FIXED(9)
VT_NMTRC_PRINT_FIXED(10)

void NMtrcPrintX(unsigned int channel, const char* file, unsigned int line,
                 const char* format, ...) {
  VT_NMTRC_TO_SINK(channel, 0)
  if (!NMtrcCurrentState().dirReady) return;  // the file writer would drop it
  char msg[kMessageSize];
  va_list args;
  va_start(args, format);
  bool ok = BuildMessage(msg, format, args);
  va_end(args);
  if (!ok) return;
  NMtrcWriteFile(TraceFileOf(channel, kXTraceFiles), CString(file), line, msg);
}
