/*
 * Formats each trace call and appends it to one process-wide list, which tests read back and
 * clear. The list has no lock, so calls must not overlap.
 */
#include "nmutil/nmtrc_fake.h"

#include <cstdarg>
#include <cstdio>

#include "trace/nmtrc.h"

namespace {

std::vector<FakeTraceRecord>& Records() {
  static std::vector<FakeTraceRecord> records;
  return records;
}

}  // namespace

const std::vector<FakeTraceRecord>& FakeTraceRecords() { return Records(); }

void FakeTraceClear() { Records().clear(); }

void NMtrcPrint4(unsigned int level, const char* file, unsigned int line,
                 const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring uses up an argument list, so the pass that writes needs another.
  va_copy(copy, args);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string message(needed > 0 ? static_cast<size_t>(needed) : 0, '\0');
  if (needed > 0) std::vsnprintf(&message[0], message.size() + 1, format, args);
  va_end(args);
  Records().push_back(FakeTraceRecord{level, file ? file : "", line, message});
}
