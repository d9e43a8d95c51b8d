// Win32 time and process-identity services.
#ifndef VT_PLATFORM_TIMEAPI_H
#define VT_PLATFORM_TIMEAPI_H

#include "platform/wintypes.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// Local time with milliseconds, taken from the current Env's clock
// (Env::GetClock).
void GetLocalTime(SYSTEMTIME* st);

// Numeric id of the calling thread (the kernel thread id).
DWORD GetCurrentThreadId();

#endif
