// Fuzz target: trace records in file mode. Each input makes one NMtrcPrint
// call (any channel, level, source file name, line, and long or odd
// arguments to the system's formats) into the trace files of a temporary
// installation with a small size limit. Afterwards the channel's trace
// file must end with exactly that record (time stamp, location field,
// message cut to 1023 bytes, every CR and LF a blank but the format's own
// final line end, stored as CR CR LF), a record above
// the configured level must leave it unchanged, and a file that was over
// the limit must have moved whole to its .bak file first.
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/tracecall.h"
#include "trace/nmtrc.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr unsigned kSizeLimit = 6000;
constexpr unsigned kLevel = 3;

std::string g_traceDir;

void SetUp() {
  if (!g_traceDir.empty()) return;
  std::string dir = MakeTraceInstall(
      "original=1\r\nlevel=3\r\nsize=6000\r\ndir=" + std::string(".") + "\r\n");
  FUZZ_CHECK(NMtrcInit(1, nullptr) == 1, "file-mode set-up failed");
  g_traceDir = dir + "/NM01_GUI/";
}

// "" when the file is missing.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string StoredAsText(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string TraceFileOf(unsigned channel) {
  if (channel >= 1 && channel <= 9)
    return "VtTrace" + std::to_string(channel) + ".txt";
  return "VtTraceX.txt";
}

// "yyyy/mm/dd hh:mm:ss:mmm "
bool IsStamp(const std::string& s) {
  static const char kShape[] = "9999/99/99 99:99:99:999 ";
  if (s.size() != sizeof kShape - 1) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (kShape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(s[i]))
                         : s[i] != kShape[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUp();
  FuzzInput in(data, size);
  // The channel is taken first by MakeTraceCall; peek at it to read the
  // file before the call.
  unsigned peek = size > 0 ? data[0] : 0;
  unsigned channel = peek < 240 ? peek % 12 : 10;
  std::string path = g_traceDir + TraceFileOf(channel);
  std::string before = Slurp(path);

  TraceCall c = MakeTraceCall(in);
  if (channel == 10 && c.channel >= 1 && c.channel <= 9) {
    return 0;  // a 32-bit channel that peek could not foresee
  }
  std::string after = Slurp(path);
  if (c.level > kLevel) {
    FUZZ_CHECK(after == before, "a level-%u record was written", c.level);
    return 0;
  }
  size_t slash = c.file.rfind('\\');
  std::string base = slash == std::string::npos ? c.file
                                                : c.file.substr(slash + 1);
  char location[64];
  std::snprintf(location, sizeof location, "(%u)", c.line);
  std::string field = Blanked(base) + location;
  if (field.size() < 18) field.resize(18, ' ');
  field += ": ";
  std::string record = StoredAsText(field + c.message);

  FUZZ_CHECK(after.size() >= record.size() + 24, "trace file too short");
  FUZZ_CHECK(
      after.compare(after.size() - record.size(), record.size(), record) == 0,
      "the record differs from what was traced");
  // No record line break inside: a line feed (stored as CR LF) only at its
  // very end, where the format put one.
  size_t lf = record.find('\n');
  FUZZ_CHECK(lf == std::string::npos || lf == record.size() - 1,
             "a line break inside the record");
  size_t cr = record.find('\r');
  FUZZ_CHECK(cr == std::string::npos || cr == record.size() - 3,
             "a carriage return inside the record");
  std::string stamp = after.substr(after.size() - record.size() - 24, 24);
  FUZZ_CHECK(IsStamp(stamp), "time stamp \"%s\"", stamp.c_str());
  if (before.size() > kSizeLimit) {
    std::string bak = path.substr(0, path.size() - 4) + ".bak";
    FUZZ_CHECK(after.size() == record.size() + 24, "not rotated at %zu bytes",
               before.size());
    FUZZ_CHECK(Slurp(bak) == before, "the backup is not the old file");
  } else {
    FUZZ_CHECK(after.size() == before.size() + record.size() + 24,
               "the record was not appended to %zu bytes", before.size());
  }
  return 0;
}
