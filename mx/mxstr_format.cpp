// CString::Format: formatted once on the stack, copied into a block of the
// exact length; only an output too long for the stack is formatted twice.
#include <cstdio>

#include "mx/mxstr.h"
#include "platform/winstr.h"

namespace {

// Holds the usual output of the system's formats (trace fields, labels); a
// longer one costs a second pass of the formatter, never a wrong result.
constexpr size_t kStackOutput = 512;

}  // namespace

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatList(format, args);
  va_end(args);
}

void CString::FormatList(const char* format, va_list args) {
  char stack[kStackOutput];
  va_list pass;
  va_copy(pass, args);
  int written = std::vsnprintf(stack, sizeof stack, format, pass);
  va_end(pass);
  if (written < 0) {  // an output the C library cannot produce
    Empty();
    return;
  }
  if (static_cast<size_t>(written) < sizeof stack) {
    // The text up to its first NUL, as the string keeps it.
    int length = lstrlenA(stack);
    ReserveToOverwrite(length);
    AssignText(length, stack);
    return;
  }
  ReserveToOverwrite(written);
  va_copy(pass, args);
  written = std::vsnprintf(m_pszData, static_cast<size_t>(written) + 1, format,
                           pass);
  va_end(pass);
  CStringHeader* data = GetData();
  if (written < 0) m_pszData[0] = '\0';
  data->nLength = lstrlenA(m_pszData);
}

void CString::ReserveToOverwrite(int length) {
  CStringHeader* data = GetData();
  if (data->nRefCount <= 1 && data->nCapacity >= length) return;
  CString fresh;
  fresh.Allocate(length);  // throws: this string is kept as it was
  Release(data);
  m_pszData = fresh.m_pszData;
  fresh.Init();
}
