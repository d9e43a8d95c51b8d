// Fuzz target: the registry over a .reg export file. The first byte picks
// the key to look up (or, from 200 on, a key path taken from the input);
// the rest is the file. The parser is fed the bytes directly (exactly
// sized, no terminator) and then the Win32 calls read the same bytes
// through the Env; both must agree, and value names stay unique without
// regard to case, as the registry compares them.
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/memenv.h"
#include "nmutil/nmreg.h"
#include "nmutil/nmreg_testing.h"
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

// The value of that name in key, or null.
const vtplat::RegValue* Find(const vtplat::RegKeyData& key, const char* name) {
  for (const vtplat::RegValue& v : key.values) {
    if (SameIgnoringCase(v.name, name)) return &v;
  }
  return nullptr;
}

void CheckGuard(const std::string& buf, size_t size, const char* what) {
  for (size_t i = size; i < buf.size(); ++i) {
    FUZZ_CHECK(buf[i] == '\x5a', "%s wrote past its %zu bytes", what, size);
  }
}

// NMregGetDomainName and NMregGetInstallDir over the file now in the Env.
void CheckLookups(const std::string& text, unsigned size) {
  std::unique_ptr<char[]> exact(new char[text.size() + 1]);
  std::memcpy(exact.get(), text.data(), text.size());
  vtplat::RegKeyData product = vtplat::ReadRegKey(
      exact.get(), text.size(), "HKEY_LOCAL_MACHINE\\" NMREG_PRODUCT_KEY);

  NMregResetCachesForTesting();
  std::string buf(size + 16, '\x5a');
  int n = NMregGetDomainName(&buf[0], size, "FW1");
  CheckGuard(buf, size, "NMregGetDomainName");
  const vtplat::RegValue* domain = Find(product, "DomainName");
  std::string name;
  if (domain != nullptr) name = domain->data.substr(0, std::strlen(domain->data.c_str()));
  if (n > 0) {
    FUZZ_CHECK(static_cast<unsigned>(n) < size && buf.compare(0, n + 1, name.c_str(), n + 1) == 0,
               "domain name of %d bytes differs from the value", n);
  } else if (domain != nullptr && domain->data.size() < 2048 && !name.empty() &&
             name.size() < size) {
    FUZZ_CHECK(false, "domain name \"%s\" not found", name.c_str());
  }

  NMregResetCachesForTesting();
  std::string dir(size + 16, '\x5a');
  int ok = NMregGetInstallDir(&dir[0], size, nullptr);
  CheckGuard(dir, size, "NMregGetInstallDir");
  if (ok) {
    size_t len = std::strlen(dir.c_str());
    FUZZ_CHECK(len > 0 && len < size && dir[len - 1] == '\\',
               "installation directory \"%s\" does not end in a backslash",
               dir.c_str());
  }
  NMregResetCachesForTesting();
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
  CheckLookups(text, pick < 200 ? 256 : 1 + pick % 40);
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
