// Test double of the trace entry point that nmutil's helpers call. Tests
// link vt_nmtrc_fake instead of vt_trace and read back what was traced.
#ifndef VT_NMUTIL_NMTRC_FAKE_H
#define VT_NMUTIL_NMTRC_FAKE_H

#include <string>
#include <vector>

struct FakeTraceRecord {
  unsigned int level;
  std::string file;
  unsigned int line;
  std::string message;  // the format with its arguments applied
};

// Every NMtrcPrint4 call since the last FakeTraceClear, oldest first.
const std::vector<FakeTraceRecord>& FakeTraceRecords();
void FakeTraceClear();

#endif
