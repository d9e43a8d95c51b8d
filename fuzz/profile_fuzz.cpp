// Fuzz target: the private-profile (ini) readers. The input gives a
// section name, a key name (each either one of the suite's own or bytes of
// the input), a buffer size, and then the file. Every read must stay in
// its buffer (the buffer is exactly sized, with guard bytes checked behind
// it), end in a NUL at the count it returns, and a smaller buffer must
// give a prefix of what a large one gives. The int form must read the
// leading sign and digits of the same value.
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/memenv.h"
#include "platform/profile.h"
#include "platform/runcontext.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kIniPath[] = "/vtfuzz/vtnm.ini";

const char* const kSections[] = {"TRACE", "trace", "FW1", " TRACE "};
const char* const kKeys[] = {"original", "level",        "size",
                             "dir",      "QueryService", "CallTimeout"};

MemoryFileEnv* Files() {
  static MemoryFileEnv* env = new MemoryFileEnv();
  return env;
}

std::string Name(FuzzInput& in, const char* const* names, size_t count) {
  uint8_t pick = in.Byte();
  if (pick < 240) return names[pick % count];
  return in.Text();
}

// One read into a heap buffer of exactly size bytes (plus guard bytes
// behind it, which must stay as they were). Returns the bytes it gave.
std::string ReadString(const char* section, const char* key, const char* def,
                       DWORD size, DWORD* count) {
  const size_t kGuard = 16;
  std::vector<char> buf(size + kGuard, '\x5a');
  *count = GetPrivateProfileStringA(section, key, def, buf.data(), size,
                                    kIniPath);
  for (size_t i = size; i < size + kGuard; ++i) {
    FUZZ_CHECK(buf[i] == '\x5a', "wrote past a buffer of %lu bytes",
               static_cast<unsigned long>(size));
  }
  if (size == 0) {
    FUZZ_CHECK(*count == 0, "size 0 gave %lu",
               static_cast<unsigned long>(*count));
    return "";
  }
  FUZZ_CHECK(*count < size, "count %lu in a buffer of %lu",
             static_cast<unsigned long>(*count),
             static_cast<unsigned long>(size));
  FUZZ_CHECK(buf[*count] == '\0', "no NUL at the count");
  return std::string(buf.data(), *count);
}

// What the int form must give for the string form's text, derived from
// the documented result rather than from the reader's loop: the optional
// sign and the leading decimal digits, taken modulo 2^32. 10^32 is a
// multiple of 2^32, so only the last 32 digits matter, and those fit in
// 128 bits without wrapping.
unsigned int LeadingNumber(const std::string& value, int def) {
  if (value.empty()) return static_cast<unsigned int>(def);
  const bool sign = value[0] == '+' || value[0] == '-';
  const size_t first = sign ? 1 : 0;
  size_t end = value.find_first_not_of("0123456789", first);
  if (end == std::string::npos) end = value.size();
  const size_t from = end - first > 32 ? end - 32 : first;
  unsigned __int128 magnitude = 0;
  for (size_t i = from; i < end; ++i) {
    magnitude = magnitude * 10 + static_cast<unsigned>(value[i] - '0');
  }
  if (value[0] == '-') magnitude = -magnitude;
  return static_cast<unsigned int>(static_cast<uint32_t>(magnitude));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  std::string section = Name(in, kSections, 4);
  std::string key = Name(in, kKeys, 6);
  DWORD small = in.Byte();
  uint8_t mode = in.Byte();
  Files()->Set(kIniPath, in.Rest());
  vtplat::ScopedRun<vtplat::RunContext> scoped(Files());

  const DWORD kLarge = 1 << 16;
  DWORD count = 0;
  if ((mode & 3) == 0) {
    // Key and section listings: each name ends in a NUL, the list in one
    // more; a cut list still ends in two NULs.
    const char* sec = (mode & 4) ? nullptr : section.c_str();
    std::string whole = ReadString(sec, nullptr, "", kLarge, &count);
    DWORD cutCount = 0;
    std::string cut = ReadString(sec, nullptr, "", small, &cutCount);
    FUZZ_CHECK(whole.compare(0, cut.size(), cut) == 0,
               "a cut listing is not a prefix of the whole one");
    return 0;
  }
  const char* def = (mode & 4) ? "fallback  " : "";
  std::string whole = ReadString(section.c_str(), key.c_str(), def, kLarge,
                                 &count);
  FUZZ_CHECK(whole.find('\0') == std::string::npos, "NUL inside a value");
  DWORD cutCount = 0;
  std::string cut = ReadString(section.c_str(), key.c_str(), def, small,
                               &cutCount);
  FUZZ_CHECK(small == 0 || cut == whole.substr(0, small - 1),
             "a buffer of %lu bytes gave \"%s\", not a prefix of \"%s\"",
             static_cast<unsigned long>(small), cut.c_str(), whole.c_str());

  std::string value = ReadString(section.c_str(), key.c_str(), "", kLarge,
                                 &count);
  unsigned int number = GetPrivateProfileIntA(section.c_str(), key.c_str(), 77,
                                              kIniPath);
  FUZZ_CHECK(number == LeadingNumber(value, 77), "int form %u for \"%s\"",
             number, value.c_str());
  return 0;
}
