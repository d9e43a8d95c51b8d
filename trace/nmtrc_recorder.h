// The recording trace sink of the tests of the modules above the trace
// module: each trace call is kept in memory instead of traced, and
// NMtrcInit is counted and succeeds without setting tracing up. Tests and
// benchmarks only; never part of a program.
//
// A program that links vt_trace_recorder (with the real trace module) and
// calls any function below has the recorder as the trace sink of a run
// context (trace/vtruncontext.h) bound from its start, before any other
// static object is built, and for its whole life; a test may bind a
// context with another sink over it. Any thread may trace into it.
#ifndef VT_TRACE_NMTRC_RECORDER_H
#define VT_TRACE_NMTRC_RECORDER_H

#include <string>
#include <vector>

struct TrcRecord {
  unsigned int channel;  // NMtrcPrintN: N; NMtrcPrintX: its channel
  unsigned int level;    // NMtrcPrintX: 0
  std::string file;
  unsigned int line;
  std::string text;  // the format with its arguments applied
};

// Every record since the last TrcRecorderClear, oldest first.
const std::vector<TrcRecord>& TrcRecords();
void TrcRecorderClear();
// While silent, calls return at once: nothing is formatted or kept.
void TrcRecorderSetSilent(bool silent);

// The texts of the records, in order, for comparing with a table.
std::vector<std::string> TrcTexts();
// True when a record with exactly this text and level exists.
bool TrcHas(unsigned int level, const std::string& text);

// How often NMtrcInit was called, and the component type of the last call.
int TrcInitCalls();
unsigned short TrcLastInitType();

#endif  // VT_TRACE_NMTRC_RECORDER_H
