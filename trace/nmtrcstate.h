// The tracing state of the process (internal to the trace module).
// NMtrcInit (and the test reset) writes it, except lockGivenUp, which the
// file writer sets when a trace file's lock cannot be had; the entry
// points and the file writer read it. Plain values without a lock: only
// the main thread traces (trace/nmtrc.h).
#ifndef VT_TRACE_NMTRCSTATE_H
#define VT_TRACE_NMTRCSTATE_H

#include "mx/mxstr.h"
#include "trace/nmtrcsvc.h"

constexpr unsigned kNMtrcDefaultLevel = 3;
constexpr unsigned kNMtrcDefaultSize = 1024000;  // 0xFA000
// The longest a record waits for another writer's lock on the trace file;
// a writer holds it only for one record.
constexpr int kNMtrcLockWaitMs = 2000;

// Plain values, constant-initialised: valid before any constructor runs
// and after every destructor.
struct NMtrcState {
  int fileMode;        // nonzero: records go to trace files
  int dirReady;        // nonzero: the trace directory exists
  unsigned level;      // file mode drops records above it
  unsigned sizeLimit;  // a trace file larger than this is rotated
  // Nonzero once a trace file's lock could not be had in kNMtrcLockWaitMs:
  // its holder is stuck or hostile, and this process writes unlocked from
  // then on rather than wait at every record.
  int lockGivenUp;
};
extern NMtrcState g_nmtrcState;

// Sets g_nmtrcLevelGate (nmtrc.h) from the sink, the state and the
// service binding in force, for the contexts bound now. Called after every
// change that can let a record through: NMtrcInit, a change of the service
// binding in force, a VtRunContext bound or ended. Changes that only drop records (the
// teardown) may leave the gate as it was.
void NMtrcRefreshLevelGate();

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

// The tracing state of a run context of its own: as at process start.
struct NMtrcOwnState {
  NMtrcState state = {0, 0, kNMtrcDefaultLevel, kNMtrcDefaultSize, 0};
  CNMTrcService service;
  CString dir;
};

// The parts in force: those of the innermost bound run context that brings
// its own, else the process's objects above.
NMtrcState& NMtrcCurrentState();
CNMTrcService& NMtrcCurrentService();
// The trace directory string; only while NMtrcTraceDir::Alive() for the
// process's own.
CString& NMtrcCurrentDir();
// The directory's text; "" before construction and after destruction of
// the process's own.
const char* NMtrcCurrentDirText();

#endif
