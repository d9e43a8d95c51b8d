#include "trace/nmtrctid.h"

#include "platform/timeapi.h"

#include <pthread.h>

namespace {

thread_local DWORD t_tid = 0;  // 0: not asked yet (the kernel never uses 0)

void ForgetInChild() { t_tid = 0; }

}  // namespace

DWORD NMtrcThreadId() {
  if (t_tid == 0) {
    static const bool registered = pthread_atfork(nullptr, nullptr, ForgetInChild) == 0;
    (void)registered;
    t_tid = GetCurrentThreadId();
  }
  return t_tid;
}

int NMtrcThreadPrefix(char* buf, unsigned tid) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[tid & 0xF];
    tid >>= 4;
  } while (tid);
  int len = 0;
  if (n > 1 || digits[0] != '0') {
    buf[len++] = '0';
    buf[len++] = 'x';
  }
  while (n) buf[len++] = digits[--n];
  buf[len++] = ' ';
  buf[len] = '\0';
  return len;
}
