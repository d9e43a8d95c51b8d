// The thread id of the trace prefix.
#ifndef VT_TRACE_NMTRCTID_H
#define VT_TRACE_NMTRCTID_H

#include "platform/wintypes.h"

// GetCurrentThreadId() of the calling thread. Asking the kernel costs a
// system call, so the answer is kept per thread; a child process made by
// fork asks again, since its thread has another id.
DWORD NMtrcThreadId();

// Writes tid in the form "%#x " gives (hexadecimal, "0x" in front unless it
// is 0, then a blank) and its NUL into buf, which must hold 12 bytes.
// Returns the length without the NUL. Formatted by hand: printf would cost
// as much as the rest of a service-mode record.
int NMtrcThreadPrefix(char* buf, unsigned tid);

// The prefix of the calling thread's records, NMtrcThreadPrefix of
// NMtrcThreadId(): NUL-terminated, at most 11 characters, its length in
// *length. Built once per thread (again in a child made by fork); the text
// stays valid for the life of the calling thread.
const char* NMtrcThreadPrefixText(int* length);

#endif
