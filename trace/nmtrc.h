// The trace module: set-up, entry points and the service binding handle.
// A trace call returns nothing and reports no failure; only
// CVtMemoryException (file mode) can pass through it. Every CR and LF of a
// record (its text and its source file name) is written as a blank, but
// the "\r\n" that ends a format, so no argument can start a record.
//
// Only the process's main thread traces: every call below, NMtrcInit and
// NMtrcTerm too, must come from the thread that made the first one. The
// module's state (the settings, the file writer's lock verdict, the trace
// service client's cached process id) is plain data without a lock on
// that ground. Other threads (the query window's workers, the ORB's, a
// terminate handler) leave their findings for the main thread to trace.
#ifndef VT_TRACE_NMTRC_H
#define VT_TRACE_NMTRC_H

#include <atomic>

#define VT_TRC_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Decides once, before the first trace call, where records go. type is the
// component type (1..10); handle the 96-byte handle area of an open binding
// for borrowed-handle types, or null. Returns 1 on success, 0 on failure.
int NMtrcInit(unsigned short type, void* handle);

// Each non-null pointer receives the current value. dir must hold at least
// 2058 bytes.
void NMtrcGetSetting(int* fileMode, char* dir, unsigned int* size,
                     unsigned int* level);

void NMtrcPrint(unsigned int channel, unsigned int level, const char* file,
                unsigned int line, const char* format, ...) VT_TRC_PRINTF(5, 6);
void NMtrcPrint1(unsigned int level, const char* file, unsigned int line,
                 const char* format, ...) VT_TRC_PRINTF(4, 5);
void NMtrcPrint2(unsigned int level, const char* file, unsigned int line,
                 const char* format, ...) VT_TRC_PRINTF(4, 5);
void NMtrcPrint3(unsigned int level, const char* file, unsigned int line,
                 const char* format, ...) VT_TRC_PRINTF(4, 5);
void NMtrcPrint4(unsigned int level, const char* file, unsigned int line,
                 const char* format, ...) VT_TRC_PRINTF(4, 5);
void NMtrcPrint5(unsigned int level, const char* file, unsigned int line,
                 const char* format, ...) VT_TRC_PRINTF(4, 5);
void NMtrcPrint6(unsigned int level, const char* file, unsigned int line,
                 const char* format, ...) VT_TRC_PRINTF(4, 5);
void NMtrcPrint7(unsigned int level, const char* file, unsigned int line,
                 const char* format, ...) VT_TRC_PRINTF(4, 5);
void NMtrcPrint8(unsigned int level, const char* file, unsigned int line,
                 const char* format, ...) VT_TRC_PRINTF(4, 5);
void NMtrcPrint9(unsigned int level, const char* file, unsigned int line,
                 const char* format, ...) VT_TRC_PRINTF(4, 5);
void NMtrcPrint10(unsigned int level, const char* file, unsigned int line,
                  const char* format, ...) VT_TRC_PRINTF(4, 5);
void NMtrcPrintX(unsigned int channel, const char* file, unsigned int line,
                 const char* format, ...) VT_TRC_PRINTF(4, 5);

// Kept by the trace module alone: a record of a level at or above it is
// neither written nor sent nor handed to a sink. It may err upwards, never
// downwards: a record it lets through is still checked in full, so it only
// spares the records that would be dropped their call.
extern std::atomic<unsigned long long> g_nmtrcLevelGate;

// True when a record of level may be kept. Costs one load.
inline bool NMtrcLevelMayPass(unsigned int level) {
  return level < g_nmtrcLevelGate.load(std::memory_order_relaxed);
}

// The entry points that take a level are called through macros of their
// own names, which test the level first: a record that cannot be kept
// costs no call, and the arguments after the level are not evaluated for
// it (level itself is evaluated twice). Every record that is kept is
// made, and in the same order, as without the test.
#define VT_NMTRC_GATED(call, level, ...) \
  (NMtrcLevelMayPass(level) ? call(__VA_ARGS__) : (void)0)
#define NMtrcPrint(channel, level, ...) \
  VT_NMTRC_GATED(NMtrcPrint, level, channel, level, __VA_ARGS__)
#define NMtrcPrint1(level, ...) \
  VT_NMTRC_GATED(NMtrcPrint1, level, level, __VA_ARGS__)
#define NMtrcPrint2(level, ...) \
  VT_NMTRC_GATED(NMtrcPrint2, level, level, __VA_ARGS__)
#define NMtrcPrint3(level, ...) \
  VT_NMTRC_GATED(NMtrcPrint3, level, level, __VA_ARGS__)
#define NMtrcPrint4(level, ...) \
  VT_NMTRC_GATED(NMtrcPrint4, level, level, __VA_ARGS__)
#define NMtrcPrint5(level, ...) \
  VT_NMTRC_GATED(NMtrcPrint5, level, level, __VA_ARGS__)
#define NMtrcPrint6(level, ...) \
  VT_NMTRC_GATED(NMtrcPrint6, level, level, __VA_ARGS__)
#define NMtrcPrint7(level, ...) \
  VT_NMTRC_GATED(NMtrcPrint7, level, level, __VA_ARGS__)
#define NMtrcPrint8(level, ...) \
  VT_NMTRC_GATED(NMtrcPrint8, level, level, __VA_ARGS__)
#define NMtrcPrint9(level, ...) \
  VT_NMTRC_GATED(NMtrcPrint9, level, level, __VA_ARGS__)
#define NMtrcPrint10(level, ...) \
  VT_NMTRC_GATED(NMtrcPrint10, level, level, __VA_ARGS__)

// Copies an own open handle out (96 bytes); 1 on success, 0 otherwise.
int NMtrcGetHandle(void* handle96);
// Closes an own open binding early; 1 on success, 0 otherwise.
int NMtrcTerm();

#endif
