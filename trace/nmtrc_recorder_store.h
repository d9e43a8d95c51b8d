// Internal to the recording trace double: the one place a call is kept.
#ifndef VT_TRACE_NMTRC_RECORDER_STORE_H
#define VT_TRACE_NMTRC_RECORDER_STORE_H

#include <cstdarg>

// Formats the call and keeps it, unless the recorder is silent.
void TrcRecordCall(unsigned int channel, unsigned int level, const char* file,
                   unsigned int line, const char* format, va_list args);
// Counts an NMtrcInit call of component type.
void TrcRecordInit(unsigned short type);

#endif  // VT_TRACE_NMTRC_RECORDER_STORE_H
