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

// Copies an own open handle out (96 bytes); 1 on success, 0 otherwise.
int NMtrcGetHandle(void* handle96);
// Closes an own open binding early; 1 on success, 0 otherwise.
int NMtrcTerm();

#endif
