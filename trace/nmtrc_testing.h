// Test-only access to the tracing state. Production code never calls this:
// NMtrcInit is meant to run once per process.
#ifndef VT_TRACE_NMTRC_TESTING_H
#define VT_TRACE_NMTRC_TESTING_H

// Closes an own open service binding and puts the tracing state back as at
// process start (service mode, fresh service object, empty directory, level
// 3, size 1024000), so that NMtrcInit can run again. Not thread-safe.
void NMtrcResetForTesting();

#endif
