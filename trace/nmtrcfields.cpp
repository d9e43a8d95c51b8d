/*
 * Builds both fields in the caller's buffer, with PutNumber writing each number. The returned
 * lengths leave out the NUL, so a caller can write the fields without measuring them. Only the
 * location field checks its size; the stamp relies on a buffer of kNMtrcStampSize bytes.
 */
#include "trace/nmtrcfields.h"

#include <cstring>

namespace {

// value in decimal, at least width digits (zeros in front when fill is
// '0', blanks when it is ' '); returns the end of what was written.
char* PutNumber(char* out, unsigned value, int width, char fill) {
  char digits[10];
  int n = 0;
  // Runs at least once, so 0 still gives one digit. The digits come out lowest first and are
  // copied in reverse below.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int pad = width - n; pad > 0; --pad) *out++ = fill;
  while (n > 0) *out++ = digits[--n];
  return out;
}

}  // namespace

int NMtrcFormatStamp(char* buf, const SYSTEMTIME& st) {
  char* p = buf;
  p = PutNumber(p, st.wYear, 4, ' ');
  *p++ = '/';
  p = PutNumber(p, st.wMonth, 2, '0');
  *p++ = '/';
  p = PutNumber(p, st.wDay, 2, '0');
  *p++ = ' ';
  p = PutNumber(p, st.wHour, 2, '0');
  *p++ = ':';
  p = PutNumber(p, st.wMinute, 2, '0');
  *p++ = ':';
  p = PutNumber(p, st.wSecond, 2, '0');
  *p++ = ':';
  p = PutNumber(p, st.wMilliseconds, 3, '0');
  *p++ = ' ';
  *p = '\0';
  return static_cast<int>(p - buf);
}

int NMtrcFormatLocation(char* buf, size_t size, const char* base,
                        unsigned line) {
  const size_t kColumns = 18;
  size_t baseLen = std::strlen(base);
  char number[10];
  char* end = PutNumber(number, line, 0, ' ');
  size_t numberLen = static_cast<size_t>(end - number);
  size_t location = baseLen + 1 + numberLen + 1;  // base(line)
  size_t field = (location > kColumns ? location : kColumns) + 2;
  // Checked before the first write, with one byte for the NUL: "vtroster" and 51 take 12
  // characters, padded to 18, plus 2, so 21 bytes are needed.
  if (field + 1 > size) return -1;
  char* p = buf;
  std::memcpy(p, base, baseLen);
  p += baseLen;
  *p++ = '(';
  std::memcpy(p, number, numberLen);
  p += numberLen;
  *p++ = ')';
  for (size_t i = location; i < kColumns; ++i) *p++ = ' ';
  *p++ = ':';
  *p++ = ' ';
  *p = '\0';
  return static_cast<int>(field);
}
