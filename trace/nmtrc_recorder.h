// Recording double of the trace entry points for the tests of the modules
// above the trace module. Each call is kept in memory instead of traced.
// Tests only; never part of a program.
//
// Two object libraries, so that a test replaces exactly what it needs:
//   vt_trace_recorder      the record store and NMtrcPrint; the rest of the
//                          trace module stays the real one
//   vt_trace_recorder_all  with vt_trace_recorder, every entry point of
//                          trace/nmtrc.h (the trace module is not linked)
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

// How often NMtrcInit was called, and the component type of the last call
// (vt_trace_recorder_all only).
int TrcInitCalls();
unsigned short TrcLastInitType();

#endif  // VT_TRACE_NMTRC_RECORDER_H
