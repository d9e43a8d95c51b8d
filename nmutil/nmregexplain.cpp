/*
 * Finds out why a registry value cannot be used by checking, in turn, the state of the file, the
 * key, the value and the length of its text. The first check that fails writes its sentence
 * through Say and ends the walk with 1; passing them all gives 0 and leaves the buffer empty.
 */
#include "nmutil/nmregexplain.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/wintypes.h"

namespace {

// Returns 1 even when there is no buffer to write to, so a caller can return its result directly.
int Say(char* buf, unsigned int size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

int Say(char* buf, unsigned int size, const char* format, ...) {
  if (buf != nullptr && size > 0) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, size, format, args);
    va_end(args);
  }
  return 1;
}

}  // namespace

int NMregExplainValue(const char* keyPath, const char* valueName,
                      unsigned int maxLength, char* buf, unsigned int size) {
  if (buf != nullptr && size > 0) buf[0] = '\0';
  std::string path;
  int state = vtplat::RegRegistryFileState(&path);
  const char* file = path.c_str();
  // Tested ahead of the general case below, which treats any other nonzero state as an errno value
  // for strerror.
  if (state == REG_FILE_NOT_AN_EXPORT) {
    return Say(buf, size,
               "registry file %s is not a registry file (its first line is "
               "neither \"Windows Registry Editor Version 5.00\" nor "
               "\"REGEDIT4\")",
               file);
  }
  if (state != 0) {
    return Say(buf, size, "registry file %s %s (%s)", file,
               state == ENOENT ? "is missing" : "cannot be read",
               std::strerror(state));
  }
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return Say(buf, size, "registry file %s has no key HKEY_LOCAL_MACHINE\\%s",
               file, keyPath);
  }
  DWORD cb = 0;
  LONG rc = RegQueryValueExA(key, valueName, nullptr, nullptr, nullptr, &cb);
  // The first query only fetched the size. The extra byte keeps the vector from being empty when
  // cb is 0.
  std::vector<char> data(cb + 1u, '\0');
  if (rc == ERROR_SUCCESS && cb > 0) {
    rc = RegQueryValueExA(key, valueName, nullptr, nullptr,
                          reinterpret_cast<LPBYTE>(data.data()), &cb);
  }
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) {
    return Say(buf, size,
               "registry file %s has no value \"%s\" in key "
               "HKEY_LOCAL_MACHINE\\%s",
               file, valueName, keyPath);
  }
  // Counts up to the first NUL but never past cb, so data stored without a terminator is measured
  // correctly too.
  size_t length = strnlen(data.data(), cb);
  if (length == 0) {
    return Say(buf, size, "registry file %s: value \"%s\" is empty", file,
               valueName);
  }
  // maxLength includes room for the terminator: "FW1" has length 3, so it is refused at maxLength
  // 3 and accepted at 4.
  if (length >= maxLength) {
    return Say(buf, size,
               "registry file %s: value \"%s\" is too long (%zu bytes, at "
               "most %u)",
               file, valueName, length, maxLength - 1);
  }
  return 0;
}
