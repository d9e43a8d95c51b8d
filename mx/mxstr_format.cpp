// CString::Format: the output-length estimate and the bounded formatting.
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "mx/mxstr.h"
#include "platform/mbstring.h"
#include "platform/winstr.h"

namespace {

// Estimates beyond this are clamped; a block header and terminator must
// still fit in an int-sized request.
constexpr long long kMaxEstimate = INT_MAX - 64;

// What the C library prints for a null string pointer.
constexpr int kNullTextLength = sizeof("(null)") - 1;

enum class Size {
  kNone,
  kShort,
  kLong,
  kLongLong,
  kIntMax,
  kSize,
  kPtrDiff,
  kLongDouble
};

// For a single byte, _ismbcdigit is true exactly for '0' to '9'; asking
// inline keeps the walk cheap.
inline bool IsDigitByte(unsigned char c) { return c >= '0' && c <= '9'; }

// Digits at p as a decimal number (saturating), stepping over every digit
// byte.
long long ReadNumber(const unsigned char*& p) {
  long long value = 0;
  while (IsDigitByte(*p)) {
    if (value < kMaxEstimate) value = value * 10 + (*p - '0');
    ++p;
  }
  return value;
}

// Takes one integer argument of the given size, as the formatter will.
void SkipInteger(va_list& args, Size size) {
  switch (size) {
    case Size::kLong: (void)va_arg(args, long); break;
    case Size::kLongLong: (void)va_arg(args, long long); break;
    case Size::kIntMax: (void)va_arg(args, intmax_t); break;
    case Size::kSize: (void)va_arg(args, size_t); break;
    case Size::kPtrDiff: (void)va_arg(args, ptrdiff_t); break;
    default: (void)va_arg(args, int); break;  // short and char are promoted
  }
}

}  // namespace

// The walk reads the arguments in the same order and with the same types as
// the C library's formatter, so that a string pointer it measures is the one
// that will be printed. Size marks follow the C library ('F' is a floating
// conversion there, not a mark). The item lengths of the usual conversions
// are upper bounds for 32-bit values and moderate floating values; the
// formatting step does not rely on them being bounds.
int CString::EstimateFormatLength(const char* format, va_list args) {
  va_list walk;
  va_copy(walk, args);
  long long total = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(format);
  while (*p != 0) {
    if (*p != '%') {
      // No supported code set has a lead byte below 0x80, so such a byte is
      // always a one-byte character.
      if (*p < 0x80) {
        ++total;
        ++p;
      } else {
        total += static_cast<long long>(_mbclen(p));
        p = _mbsinc(p);
      }
      continue;
    }
    ++p;
    if (*p == '%') {
      total += 1;
      ++p;
      continue;
    }

    long long width = 0;
    for (;; ++p) {
      if (*p == '#') {
        total += 2;
      } else if (*p == '*') {
        long long w = va_arg(walk, int);
        width = w < 0 ? -w : w;  // a negative width means left-justified
      } else if (*p != '-' && *p != '+' && *p != '0' && *p != ' ' &&
                 *p != '\'' && *p != 'I') {
        break;
      }
    }
    if (width == 0) width = ReadNumber(p);

    long long precision = 0;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        long long v = va_arg(walk, int);
        precision = v < 0 ? 0 : v;  // a negative precision counts as none
        ++p;
      } else {
        precision = ReadNumber(p);
      }
    }

    Size size = Size::kNone;
    for (bool mark = true; mark;) {
      switch (*p) {
        case 'h': size = Size::kShort; break;
        case 'l':
          size = size == Size::kLong ? Size::kLongLong : Size::kLong;
          break;
        case 'q': size = Size::kLongLong; break;
        case 'L': size = Size::kLongDouble; break;
        case 'j': size = Size::kIntMax; break;
        case 'z':
        case 'Z': size = Size::kSize; break;
        case 't': size = Size::kPtrDiff; break;
        default: mark = false; continue;
      }
      ++p;
    }

    const unsigned char conversion = *p;
    if (conversion == 0) break;  // a lone '%' at the end prints nothing more
    ++p;

    long long item = 0;
    bool text = false;
    switch (conversion) {
      case 'c':
      case 'C':
        (void)va_arg(walk, int);
        item = 2;
        text = true;
        break;
      case 's':
      case 'S':
        if ((conversion == 'S' && size != Size::kShort) ||
            size == Size::kLong) {
          const wchar_t* wide = va_arg(walk, const wchar_t*);
          item = wide == nullptr ? kNullTextLength
                                 : static_cast<long long>(std::wcslen(wide));
        } else {
          const char* narrow = va_arg(walk, const char*);
          item = narrow == nullptr ? kNullTextLength : lstrlenA(narrow);
        }
        if (item < 1) item = 1;
        text = true;
        break;
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
      case 'b':
      case 'B':
        SkipInteger(walk, size);
        item = width + precision > 32 ? width + precision : 32;
        break;
      case 'p':
        (void)va_arg(walk, void*);
        item = width + precision > 32 ? width + precision : 32;
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (size == Size::kLongDouble) {
          (void)va_arg(walk, long double);
        } else {
          (void)va_arg(walk, double);
        }
        item = width + precision > 128 ? width + precision : 128;
        break;
      case 'n': (void)va_arg(walk, void*); break;
      default: break;
    }
    if (text) {
      if (precision != 0 && item > precision) item = precision;
      if (width > item) item = width;
    }
    total += item;
    if (total > kMaxEstimate) total = kMaxEstimate;
  }
  va_end(walk);
  return static_cast<int>(total > kMaxEstimate ? kMaxEstimate : total);
}

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatList(format, args);
  va_end(args);
}

void CString::FormatList(const char* format, va_list args) {
  GetBuffer(EstimateFormatLength(format, args));
  int capacity = GetData()->nCapacity;
  char scratch[1];  // the empty string's byte is never written
  va_list pass;
  va_copy(pass, args);
  int written = std::vsnprintf(capacity != 0 ? m_pszData : scratch,
                               static_cast<size_t>(capacity) + 1, format, pass);
  va_end(pass);
  if (written > capacity) {
    // The estimate fell short. Empty first, so that a failing allocation
    // leaves a valid string, then grow to exactly the length and redo it.
    if (capacity != 0) {
      m_pszData[0] = '\0';
      GetData()->nLength = 0;
    }
    GetBuffer(written);
    va_copy(pass, args);
    written = std::vsnprintf(m_pszData, static_cast<size_t>(written) + 1,
                             format, pass);
    va_end(pass);
  }
  // As ReleaseBuffer(-1): the block is private here, so only the length
  // is left to set.
  CStringHeader* data = GetData();
  if (data->nCapacity == 0) return;  // the empty string, never written
  if (written < 0) m_pszData[0] = '\0';
  data->nLength = lstrlenA(m_pszData);
}
