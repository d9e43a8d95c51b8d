/*
 * Answers Win32 time and thread-id calls; a null st is left alone.
 */
#include "platform/timeapi.h"

#include "platform/env.h"

#include <unistd.h>

void GetLocalTime(SYSTEMTIME* st) {
  if (st == nullptr) return;
  vtplat::CurrentEnv()->GetClock()->LocalTime(st);
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(gettid()); }
