#include "tracesvc/trcformat.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace vttrc {

int PriorityOf(unsigned level) {
  const int user = 1 * 8;
  if (level <= 1) return user + 5;
  if (level == 2) return user + 6;
  return user + 7;
}

unsigned ParseThreshold(const char* text) {
  if (text == nullptr || *text == '\0') return 1;
  unsigned long long value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 1;
    if (value <= UINT_MAX) value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  return value > UINT_MAX ? UINT_MAX : static_cast<unsigned>(value);
}

int FormatHead(char* buf, size_t size, unsigned level, const std::tm& when,
               const char* name, long pid, int channelCode) {
  // The month names must not follow the locale: syslog readers expect these.
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int month = when.tm_mon;
  if (month < 0 || month > 11) month = 0;
  int n = std::snprintf(buf, size, "<%d>%s %2d %02d:%02d:%02d %s[%ld]: %c %u ",
                        PriorityOf(level), kMonths[month], when.tm_mday,
                        when.tm_hour, when.tm_min, when.tm_sec, name, pid,
                        static_cast<char>(channelCode), level);
  if (n < 0 || static_cast<size_t>(n) >= size) return -1;
  return n;
}

int FormatLineTag(char* buf, size_t size, unsigned line) {
  int n = std::snprintf(buf, size, "(%u): ", line);
  if (n < 0 || static_cast<size_t>(n) >= size) return -1;
  return n;
}

size_t MessageLength(const char* message, unsigned length) {
  size_t n = strnlen(message, length);
  while (n > 0 && (message[n - 1] == '\r' || message[n - 1] == '\n')) --n;
  return n;
}

}  // namespace vttrc
