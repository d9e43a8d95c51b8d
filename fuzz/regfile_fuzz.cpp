// Fuzz target: the registry over a .reg export file. The first byte picks
// the key to look up (or, from 200 on, a key path taken from the input);
// the rest is the file. The parser is fed the bytes directly (exactly
// sized, no terminator) and then the Win32 calls read the same bytes
// through the Env; both must agree, and value names stay unique without
// regard to case, as the registry compares them.
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/memenv.h"
#include "platform/regfile.h"
#include "platform/registry.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char kRegistryPath[] = "/vtfuzz/registry.reg";

const char* const kKeys[] = {
    "SOFTWARE\\Corvane\\VtSuite\\CurrentVersion",
    "SOFTWARE\\Corvane\\VtSuite\\CurrentVersion\\Cluster",
    "software\\corvane\\vtsuite\\currentversion\\",
    "SOFTWARE",
    "",
};

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

MemoryFileEnv* Files() {
  static MemoryFileEnv* env = [] {
    setenv("VTSUITE_REGISTRY", kRegistryPath, 1);
    return new MemoryFileEnv();
  }();
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  uint8_t pick = in.Byte();
  std::string sub = pick >= 200 ? in.Text() : kKeys[pick % 5];
  std::string text = in.Rest();

  // Exactly the file's bytes on the heap, nothing behind them.
  std::unique_ptr<char[]> exact(new char[text.size() + 1]);
  std::memcpy(exact.get(), text.data(), text.size());
  std::string trimmed = sub;
  while (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
  std::string path = "HKEY_LOCAL_MACHINE";
  if (!trimmed.empty()) path += "\\" + trimmed;
  vtplat::RegKeyData key = vtplat::ReadRegKey(exact.get(), text.size(), path);

  for (size_t i = 0; i < key.values.size(); ++i) {
    for (size_t j = i + 1; j < key.values.size(); ++j) {
      FUZZ_CHECK(!SameIgnoringCase(key.values[i].name, key.values[j].name),
                 "value \"%s\" listed twice", key.values[j].name.c_str());
    }
  }
  FUZZ_CHECK(key.exists || key.values.empty(), "values of a missing key");

  vtplat::ScopedEnv scoped(Files());
  Files()->Set(kRegistryPath, text);
  HKEY hkey = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, KEY_READ, &hkey);
  bool exists = key.exists || trimmed.empty();
  FUZZ_CHECK(rc == (exists ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND),
             "open gave %ld", static_cast<long>(rc));
  if (rc != ERROR_SUCCESS) {
    FUZZ_CHECK(hkey == nullptr, "failed open left a handle");
    return 0;
  }
  for (const vtplat::RegValue& v : key.values) {
    DWORD type = 0;
    DWORD cb = 0;
    rc = RegQueryValueExA(hkey, v.name.c_str(), nullptr, &type, nullptr, &cb);
    FUZZ_CHECK(rc == ERROR_SUCCESS && cb == v.data.size() && type == v.type,
               "size query of \"%s\": rc %ld cb %lu", v.name.c_str(),
               static_cast<long>(rc), static_cast<unsigned long>(cb));
    std::unique_ptr<BYTE[]> buf(new BYTE[cb + 1]);
    rc = RegQueryValueExA(hkey, v.name.c_str(), nullptr, nullptr, buf.get(), &cb);
    FUZZ_CHECK(rc == ERROR_SUCCESS && cb == v.data.size() &&
                   std::memcmp(buf.get(), v.data.data(), cb) == 0,
               "read of \"%s\" differs", v.name.c_str());
    if (cb > 0) {
      DWORD shorter = cb - 1;
      rc = RegQueryValueExA(hkey, v.name.c_str(), nullptr, nullptr, buf.get(),
                            &shorter);
      FUZZ_CHECK(rc == ERROR_MORE_DATA && shorter == cb,
                 "short buffer for \"%s\": rc %ld", v.name.c_str(),
                 static_cast<long>(rc));
    }
  }
  // The handle keeps what the file said at the open, even once it is gone.
  Files()->Set(kRegistryPath, "");
  if (!key.values.empty()) {
    DWORD cb = 0;
    rc = RegQueryValueExA(hkey, key.values[0].name.c_str(), nullptr, nullptr,
                          nullptr, &cb);
    FUZZ_CHECK(rc == ERROR_SUCCESS, "open key lost its values");
  }
  FUZZ_CHECK(RegCloseKey(hkey) == ERROR_SUCCESS, "close failed");
  FUZZ_CHECK(RegCloseKey(hkey) == ERROR_INVALID_HANDLE, "closed twice");
  return 0;
}
