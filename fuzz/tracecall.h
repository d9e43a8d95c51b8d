// Shared by the trace fuzz targets: one trace call made from fuzz input
// (channel, level, source file name, line, one of the system's formats and
// long or odd arguments), and what the trace module must have made of it.
#ifndef VT_FUZZ_TRACECALL_H
#define VT_FUZZ_TRACECALL_H

#include "fuzz/fuzzinput.h"

#include <string>

struct TraceCall {
  unsigned channel;
  unsigned level;
  std::string file;  // source file name as passed
  unsigned line;
  // Thread-id prefix and text, cut to 1023 bytes; every CR and LF a blank
  // but the format's own final "\r\n" of a text that was not cut.
  std::string message;
};

// s with a blank for each CR and LF.
std::string Blanked(std::string s);

// Takes the call's parts from in, makes the NMtrcPrint call and returns
// the expectation.
TraceCall MakeTraceCall(FuzzInput& in);

// A throw-away installation for tracing: a fresh directory (made once per
// process, removed at exit) holding the
// registry (VTSUITE_REGISTRY is set to it) and doradove/etc/vtnm.ini with
// traceSection as its [TRACE] body. The current directory becomes the
// temporary directory, so that trace set-up deletes nothing elsewhere.
// Returns the directory (no trailing slash).
std::string MakeTraceInstall(const std::string& traceSection);

#endif  // VT_FUZZ_TRACECALL_H
