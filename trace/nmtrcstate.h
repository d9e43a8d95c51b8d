// The tracing state of the process (internal to the trace module). Only
// NMtrcInit (and the test reset) writes it; the entry points and the file
// writer read it.
#ifndef VT_TRACE_NMTRCSTATE_H
#define VT_TRACE_NMTRCSTATE_H

#include "mx/mxstr.h"
#include "trace/nmtrcsvc.h"

constexpr unsigned kNMtrcDefaultLevel = 3;
constexpr unsigned kNMtrcDefaultSize = 1024000;  // 0xFA000

// Plain values, constant-initialised: valid before any constructor runs
// and after every destructor.
struct NMtrcState {
  int fileMode;        // nonzero: records go to trace files
  int dirReady;        // nonzero: the trace directory exists
  unsigned level;      // file mode drops records above it
  unsigned sizeLimit;  // a trace file larger than this is rotated
};
extern NMtrcState g_nmtrcState;

// The service object (priority VT_INIT_TRACESVC: destroyed before the
// directory string).
extern CNMTrcService g_nmtrcService;

// The trace directory, ending in a backslash (priority VT_INIT_TRACEDIR).
// Its destructor empties the string and clears dirReady, so that trace
// calls after the teardown write nothing.
class NMtrcTraceDir {
 public:
  NMtrcTraceDir();
  ~NMtrcTraceDir();
  NMtrcTraceDir(const NMtrcTraceDir&) = delete;
  NMtrcTraceDir& operator=(const NMtrcTraceDir&) = delete;

  // The directory string; only while Alive().
  CString& Get() { return m_strDir; }
  // "" before construction and after destruction.
  const char* Text() const;
  static bool Alive();

 private:
  CString m_strDir;
};
extern NMtrcTraceDir g_nmtrcTraceDir;

#endif
