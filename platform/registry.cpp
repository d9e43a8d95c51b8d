#include "platform/registry.h"

#include "platform/asciicase.h"
#include "platform/env.h"
#include "platform/regfile.h"
#include "platform/winpath.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

using vtplat::RegKeyData;
using vtplat::RegValue;

const char kDefaultRegistry[] = "/etc/vtsuite/registry.reg";
const char kRootName[] = "HKEY_LOCAL_MACHINE";

// Open keys by handle value. A handle is a number that is never handed out
// twice, so a closed handle stays unknown instead of naming a newer key.
class HandleTable {
 public:
  HKEY Add(std::shared_ptr<const RegKeyData> key) {
    std::lock_guard<std::mutex> lock(mu_);
    uintptr_t id = next_++;
    keys_[id] = std::move(key);
    return reinterpret_cast<HKEY>(id);
  }
  std::shared_ptr<const RegKeyData> Find(HKEY h) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = keys_.find(reinterpret_cast<uintptr_t>(h));
    return it == keys_.end() ? nullptr : it->second;
  }
  bool Remove(HKEY h) {
    std::lock_guard<std::mutex> lock(mu_);
    return keys_.erase(reinterpret_cast<uintptr_t>(h)) != 0;
  }

 private:
  std::mutex mu_;
  // Starts well below the predefined keys (0x80000000 and up) and far
  // from null; a process would need billions of opens to reach them.
  uintptr_t next_ = 0x10000;
  std::map<uintptr_t, std::shared_ptr<const RegKeyData>> keys_;
};

HandleTable& Handles() {
  // Never destroyed: keys may be closed by static destructors at exit.
  static HandleTable* table = new HandleTable;
  return *table;
}

std::string RegistryPath() {
  const char* p = std::getenv("VTSUITE_REGISTRY");
  return vtplat::MapPath(p && *p ? p : kDefaultRegistry);
}

// The key as the file says now; an unreadable file is an empty registry,
// in which only the root exists.
std::shared_ptr<RegKeyData> LoadKey(const char* subKey) {
  std::string path = kRootName;
  std::string sub = subKey ? subKey : "";
  while (!sub.empty() && sub.back() == '\\') sub.pop_back();
  if (!sub.empty()) path += "\\" + sub;

  auto key = std::make_shared<RegKeyData>();
  char* text = nullptr;
  size_t len = 0;
  std::string file = RegistryPath();
  if (vtplat::CurrentEnv()->ReadWholeFile(file.c_str(), &text, &len) == 0) {
    *key = vtplat::ReadRegKey(text, len, path);
    std::free(text);
  }
  if (sub.empty()) key->exists = true;
  return key;
}

}  // namespace

namespace vtplat {

int RegRegistryFileState(std::string* path) {
  std::string file = RegistryPath();
  if (path != nullptr) *path = file;
  char* text = nullptr;
  size_t len = 0;
  int rc = vtplat::CurrentEnv()->ReadWholeFile(file.c_str(), &text, &len);
  if (rc != 0) return rc;
  const bool isExport = vtplat::IsRegExport(text, len);
  std::free(text);
  return isExport ? 0 : REG_FILE_NOT_AN_EXPORT;
}

}  // namespace vtplat

LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD /*options*/,
                   REGSAM /*access*/, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (root != HKEY_LOCAL_MACHINE) return ERROR_INVALID_HANDLE;
  std::shared_ptr<RegKeyData> key = LoadKey(subKey);
  if (!key->exists) return ERROR_FILE_NOT_FOUND;
  *result = Handles().Add(std::move(key));
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD /*reserved*/,
                      LPDWORD type, LPBYTE data, LPDWORD cbData) {
  std::shared_ptr<const RegKeyData> k = key == HKEY_LOCAL_MACHINE
                                            ? LoadKey(nullptr)
                                            : Handles().Find(key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (data != nullptr && cbData == nullptr) return ERROR_INVALID_PARAMETER;
  const char* name = valueName ? valueName : "";
  const RegValue* v = nullptr;
  for (const RegValue& candidate : k->values) {
    if (vtplat::AsciiIEquals(candidate.name, name)) {
      v = &candidate;
      break;
    }
  }
  if (v == nullptr) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->type;
  DWORD size = static_cast<DWORD>(v->data.size());
  if (data == nullptr) {
    if (cbData) *cbData = size;
    return ERROR_SUCCESS;
  }
  if (*cbData < size) {
    *cbData = size;
    return ERROR_MORE_DATA;
  }
  // The value's bytes as stored (a string's terminator included).
  std::copy_n(v->data.data(), size, data);
  *cbData = size;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  return Handles().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
