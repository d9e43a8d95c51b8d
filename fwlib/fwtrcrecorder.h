// Recording stand-in for NMtrcPrint in the framework tests (target
// vt_fwtrcrecorder, linked as objects so that the trace module's entry
// point is never pulled in). Each record is kept in memory. Tests only.
#ifndef VT_FWLIB_FWTRCRECORDER_H
#define VT_FWLIB_FWTRCRECORDER_H

#include <string>
#include <vector>

struct FwTrcRecord {
  unsigned int channel;
  unsigned int level;
  std::string file;
  unsigned int line;
  std::string text;  // the format with its arguments applied
};

// Every record since the last FwTrcClear, oldest first.
const std::vector<FwTrcRecord>& FwTrcRecords();
void FwTrcClear();
// While silent, calls return at once: nothing is formatted or kept.
void FwTrcSetSilent(bool silent);

#endif  // VT_FWLIB_FWTRCRECORDER_H
