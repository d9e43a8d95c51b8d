// Fuzz target: the registry over a .reg export file. The first byte picks
// the key to look up (or, from 200 on, a key path taken from the input);
// the rest is the file. The parser is fed the bytes directly (exactly
// sized, no terminator) and then the Win32 calls read the same bytes
// through the Env; both must agree, and value names stay unique without
// regard to case, as the registry compares them.
//
// Text reaches the caller in UTF-8: every string-type value of a UTF-16LE
// Version 5.00 export is well-formed UTF-8. And the key's values, written
// out again as regedit exports them (UTF-16LE, the string types as hex
// lists of UTF-16LE units from an encoder of the test library, wrapped)
// and as a REGEDIT4 file (every value as the hex list of its bytes), read
// back as the same values.
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/memenv.h"
#include "nmutil/nmreg.h"
#include "nmutil/nmreg_testing.h"
#include "nmutil/nmregruncontext.h"
#include "platform/regfile.h"
#include "platform/regfile_testing.h"
#include "platform/registry.h"
#include "platform/runcontext.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <strings.h>

namespace {

const char kRegistryPath[] = "/vtfuzz/registry.reg";

const char* const kKeys[] = {
    "SOFTWARE\\Corvane\\VtSuite\\CurrentVersion",
    "SOFTWARE\\Corvane\\VtSuite\\CurrentVersion\\Cluster",
    "software\\corvane\\vtsuite\\currentversion\\",
    "SOFTWARE",
    "",
};

// The C library's comparison in the "C" locale (never changed here) folds
// exactly the ASCII letters, as the registry does. Names are compared in
// full: an embedded NUL ends neither.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (strncasecmp(&a[i], &b[i], 1) != 0) return false;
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

const char kVersion5[] = "Windows Registry Editor Version 5.00";
const char kRenderedKey[] =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion";

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// A value name as an export line names it ("@" for the default), or false
// when no line can hold it.
bool NameLead(const std::string& name, std::string* lead) {
  if (name.empty()) {
    *lead = "@=";
    return true;
  }
  *lead = "\"";
  for (char c : name) {
    if (c == '\0' || c == '\r' || c == '\n') return false;
    if (c == '\\' || c == '"') lead->push_back('\\');
    lead->push_back(c);
  }
  *lead += "\"=";
  return true;
}

// The values as the export file lists them: kRenderedKey with each value
// as a hex list, "hex(N):" for every type. In a Version 5.00 file (wide)
// the string types are their UTF-16LE units; values that file cannot hold
// (text that is no UTF-8, names that are no line or no UTF-8) are left out
// and not put in kept.
std::string Render(const std::vector<vtplat::RegValue>& values, bool wide,
                   std::vector<vtplat::RegValue>* kept) {
  std::string text = std::string(wide ? kVersion5 : "REGEDIT4") + "\r\n\r\n[" +
                     kRenderedKey + "]\r\n";
  char type[16];
  for (const vtplat::RegValue& v : values) {
    std::string lead, units, bytes = v.data;
    if (!NameLead(v.name, &lead)) continue;
    if (wide && !vtplat::Utf8ToUtf16Le(lead, &units)) continue;
    if (wide && IsStringType(v.type) && !vtplat::Utf8ToUtf16Le(v.data, &bytes))
      continue;
    std::snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(v.type));
    text += vtplat::RegeditHexLine(lead + type, bytes) + "\r\n";
    kept->push_back(v);
  }
  text += "\r\n";
  return wide ? vtplat::RegeditFile(text) : text;
}

void CheckRendered(const std::vector<vtplat::RegValue>& values, bool wide) {
  std::vector<vtplat::RegValue> kept;
  std::string file = Render(values, wide, &kept);
  vtplat::RegKeyData back = vtplat::ReadRegKey(file.data(), file.size(),
                                               kRenderedKey);
  FUZZ_CHECK(back.exists, "rendered key missing");
  FUZZ_CHECK(back.values.size() == kept.size(),
             "%zu of %zu rendered values read back", back.values.size(),
             kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    FUZZ_CHECK(back.values[i].name == kept[i].name &&
                   back.values[i].type == kept[i].type &&
                   back.values[i].data == kept[i].data,
               "value \"%s\" changed in a %s file", kept[i].name.c_str(),
               wide ? "Version 5.00" : "REGEDIT4");
  }
}

// Whether text is a UTF-16LE file whose first line starts with the
// Version 5.00 header (it is then that export or none).
bool IsWideVersion5(const std::string& text) {
  std::string head = "\xFF\xFE" + vtplat::Utf16Le(kVersion5);
  return text.compare(0, head.size(), head) == 0;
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

  {
    vtplat::ScopedRun<NMregRunContext> freshCaches;
    std::string buf(size + 16, '\x5a');
    int n = NMregGetDomainName(&buf[0], size, "FW1");
    CheckGuard(buf, size, "NMregGetDomainName");
    const vtplat::RegValue* domain = Find(product, "DomainName");
    std::string name;
    if (domain != nullptr)
      name = domain->data.substr(0, std::strlen(domain->data.c_str()));
    if (n > 0) {
      FUZZ_CHECK(static_cast<unsigned>(n) < size &&
                     buf.compare(0, n + 1, name.c_str(), n + 1) == 0,
                 "domain name of %d bytes differs from the value", n);
    } else if (domain != nullptr && domain->data.size() < 2048 &&
               !name.empty() && name.size() < size) {
      FUZZ_CHECK(false, "domain name \"%s\" not found", name.c_str());
    }
  }
  vtplat::ScopedRun<NMregRunContext> freshCaches;
  std::string dir(size + 16, '\x5a');
  int ok = NMregGetInstallDir(&dir[0], size, nullptr);
  CheckGuard(dir, size, "NMregGetInstallDir");
  if (ok) {
    size_t len = std::strlen(dir.c_str());
    FUZZ_CHECK(len > 0 && len < size && dir[len - 1] == '\\',
               "installation directory \"%s\" does not end in a backslash",
               dir.c_str());
  }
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
  if (IsWideVersion5(text)) {
    std::string units;
    for (const vtplat::RegValue& v : key.values) {
      FUZZ_CHECK(!IsStringType(v.type) || vtplat::Utf8ToUtf16Le(v.data, &units),
                 "string value \"%s\" is no UTF-8", v.name.c_str());
    }
  }
  CheckRendered(key.values, true);
  CheckRendered(key.values, false);

  vtplat::ScopedRun<vtplat::RunContext> scoped(Files());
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
    rc = RegQueryValueExA(hkey, v.name.c_str(), nullptr, nullptr, buf.get(),
                          &cb);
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
