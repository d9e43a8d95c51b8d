#include "fwlib/vtcalltimeout.h"

#include <climits>

unsigned int VtCallTimeoutOf(const char* text) {
  if (text == nullptr) return VTNMORB_DEFAULT_CALL_TIMEOUT;
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  unsigned long long value = 0;
  bool digits = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    digits = true;
    // Past INT_MAX the value is out of range whatever follows; stop
    // growing so that a long run of digits cannot overflow here too.
    if (value <= INT_MAX) value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  if (!digits || negative || value == 0 || value > INT_MAX) {
    return VTNMORB_DEFAULT_CALL_TIMEOUT;
  }
  if (value > VTNMORB_MAX_CALL_TIMEOUT) return VTNMORB_MAX_CALL_TIMEOUT;
  return static_cast<unsigned int>(value);
}
