// Recording double of the trace module for the command's unit tests: every
// entry point of trace/nmtrc.h is defined, and each record is kept in
// memory instead of being written anywhere. Tests only.
#ifndef VT_ROSTER_ROSTERTRC_FAKE_H
#define VT_ROSTER_ROSTERTRC_FAKE_H

#include <string>
#include <vector>

struct TrcRecord {
  unsigned int channel;
  unsigned int level;
  std::string file;
  unsigned int line;
  std::string text;  // the format with its arguments applied
};

// Every record since the last TrcRecorderClear, oldest first.
const std::vector<TrcRecord>& TrcRecords();
void TrcRecorderClear();
// How often NMtrcInit was called, and the component type of the last call.
int TrcInitCalls();
unsigned short TrcLastInitType();

// The texts of the records, in order, for comparing with a table.
std::vector<std::string> TrcTexts();
// True when a record with exactly this text and level exists.
bool TrcHas(unsigned int level, const std::string& text);

#endif  // VT_ROSTER_ROSTERTRC_FAKE_H
