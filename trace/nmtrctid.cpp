/*
 * Keeps each thread's id and its printed prefix in thread-local storage, so both are worked out
 * once per thread and again after a fork. Both accessors go through Current, which fills the cache
 * while tid is 0.
 */
#include "trace/nmtrctid.h"

#include "platform/timeapi.h"

#include <pthread.h>

namespace {

// The calling thread's id and its prefix. tid 0: not asked yet (the kernel
// never uses 0).
struct ThreadPrefix {
  DWORD tid;
  int length;
  // Room for the longest prefix: "0x", eight digits, a space and the null make 12.
  char text[12];
};
thread_local ThreadPrefix t_prefix = {0, 0, {}};

// The child's only thread inherits the parent thread's cached id; zeroing it makes Current ask
// again.
void ForgetInChild() { t_prefix.tid = 0; }

ThreadPrefix& Current() {
  if (t_prefix.tid == 0) {
    static const bool registered = pthread_atfork(nullptr, nullptr,
                                                  ForgetInChild) == 0;
    (void)registered;
    t_prefix.tid = GetCurrentThreadId();
    t_prefix.length = NMtrcThreadPrefix(t_prefix.text, t_prefix.tid);
  }
  return t_prefix;
}

}  // namespace

DWORD NMtrcThreadId() { return Current().tid; }

const char* NMtrcThreadPrefixText(int* length) {
  ThreadPrefix& p = Current();
  *length = p.length;
  return p.text;
}

int NMtrcThreadPrefix(char* buf, unsigned tid) {
  char digits[8];
  int n = 0;
  do {
    // Digits come out lowest first and are reversed below: 0x1a2 is stored as 2, a, 1 and printed
    // as "0x1a2 ".
    digits[n++] = "0123456789abcdef"[tid & 0xF];
    tid >>= 4;
  } while (tid);
  int len = 0;
  // Zero alone is written without the 0x, as "0 ".
  if (n > 1 || digits[0] != '0') {
    buf[len++] = '0';
    buf[len++] = 'x';
  }
  while (n) buf[len++] = digits[--n];
  buf[len++] = ' ';
  buf[len] = '\0';
  return len;
}
