// The two fixed fields in front of every trace file record, formatted by
// hand: with printf they cost about as much as the rest of the record's
// work in user space. Internal to the trace module.
#ifndef VT_TRACE_NMTRCFIELDS_H
#define VT_TRACE_NMTRCFIELDS_H

#include "platform/timeapi.h"

#include <cstddef>

// Longest time stamp field: five-digit year and every other value at its
// largest, plus the NUL.
constexpr size_t kNMtrcStampSize = 48;

// Writes the time stamp field of st, exactly as
// "%4d/%02d/%02d %02d:%02d:%02d:%03d " gives it, and a NUL into buf, which
// holds kNMtrcStampSize bytes. Returns the length without the NUL.
int NMtrcFormatStamp(char* buf, const SYSTEMTIME& st);

// Writes the location field, exactly as "%-18s: " applied to "%s(%u)" of
// base and line gives it (at least 18 columns, filled with blanks on the
// right, never cut; then ": "), and a NUL into buf of size bytes. Returns
// the length without the NUL, or -1 when it does not fit (buf is then
// unspecified). base must not be null.
int NMtrcFormatLocation(char* buf, size_t size, const char* base,
                        unsigned line);

#endif
