// The generic registry layer, the work-directory lookup and the address
// converters. Each failure is traced at level 1 in the module's own words;
// a failed lookup leaves the caller's output unchanged.
#include "nmregutil/nmregutil.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

#include "nmutil/nmreg.h"
#include "platform/registry.h"
#include "trace/nmtrc.h"

namespace {

const char kSource[] = ".\\nmutil";
// Capacity in bytes, terminator included: NMregQueryString takes at most 259 stored bytes, because
// one byte must stay free for the zero it adds.
const DWORD kStringBufferSize = 260;

// The null for an unknown selector makes GetFromKey give up before a key is opened, which is why
// that case leaves no trace record.
const char* KeyOfSelector(unsigned short selector) {
  switch (selector) {
    case NMREG_KEY_PRODUCT: return NMREG_PRODUCT_KEY;
    case NMREG_KEY_CLUSTER: return NMREG_CLUSTER_KEY;
    case NMREG_KEY_RIRAVI: return NMREG_RIRAVI_KEY;
    default: return nullptr;
  }
}

}  // namespace

int NMregOpenKey(CString subKey, HKEY* key) {
  // Opened through a local so that *key changes only after success.
  HKEY opened = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &opened);
  if (rc != ERROR_SUCCESS) {
    NMtrcPrint4(1, kSource, __LINE__,
                "ERROR: RegOpenKeyEx() failed(RC=%u).\r\n",
                static_cast<unsigned int>(rc));
    return 0;
  }
  *key = opened;
  return 1;
}

int NMregQueryDword(HKEY key, CString valueName, DWORD* value) {
  DWORD type = REG_DWORD;
  // On entry cb is the room in data, on return the size of the value. A value of more than four
  // bytes is refused by the registry with ERROR_MORE_DATA.
  DWORD cb = sizeof(DWORD);
  // Zeroed first because a shorter value fills only the leading bytes: 01,02 reads as 0x0201 on a
  // little-endian machine.
  DWORD data = 0;
  LONG rc = RegQueryValueExA(key, valueName, nullptr, &type,
                             reinterpret_cast<LPBYTE>(&data), &cb);
  if (rc != ERROR_SUCCESS) {
    NMtrcPrint4(1, kSource, __LINE__,
                "ERROR: RegQueryValueEx() failed(RC=%u).\r\n",
                static_cast<unsigned int>(rc));
    return 0;
  }
  *value = data;
  return 1;
}

int NMregQueryString(HKEY key, CString valueName, CString* value) {
  DWORD type = REG_SZ;
  DWORD cb = kStringBufferSize;
  char data[kStringBufferSize];
  LONG rc = RegQueryValueExA(key, valueName, nullptr, &type,
                             reinterpret_cast<LPBYTE>(data), &cb);
  // A value that fills the whole buffer leaves no room for the terminator:
  // it is as much too long as one the registry refused outright.
  if (rc == ERROR_SUCCESS && cb >= kStringBufferSize) rc = ERROR_MORE_DATA;
  if (rc != ERROR_SUCCESS) {
    NMtrcPrint4(1, kSource, __LINE__,
                "ERROR: RegQueryValueEx() failed(RC=%u).\r\n",
                static_cast<unsigned int>(rc));
    return 0;
  }
  // Here cb is at most 259, so the index stays inside data. "hello" stored with its terminator
  // gives cb 6 and a second zero; a value stored without one gets its only terminator here.
  data[cb] = '\0';
  // The stored text is an argument, not the format, so percent signs in it stay literal. Copying
  // stops at the first zero byte.
  value->Format("%s", data);
  return 1;
}

int NMregCloseKey(HKEY key) {
  LONG rc = RegCloseKey(key);
  if (rc != ERROR_SUCCESS) {
    NMtrcPrint4(1, kSource, __LINE__, "ERROR: RegCloseKey() failed(RC=%u).\r\n",
                static_cast<unsigned int>(rc));
    return 0;
  }
  return 1;
}

namespace {

// Open the selected key, query with query into data, close: 1 only when
// all three succeeded (the key is closed whatever the query gave).
template <typename T>
int GetFromKey(unsigned short selector, const CString& valueName, T* data,
               int (*query)(HKEY, CString, T*)) {
  const char* keyPath = KeyOfSelector(selector);
  if (keyPath == nullptr) return 0;
  HKEY key = nullptr;
  if (!NMregOpenKey(keyPath, &key)) return 0;
  // The result is held back until the key is closed, since returning at once on a failed query
  // would leak the handle.
  int queried = query(key, valueName, data);
  int closed = NMregCloseKey(key);
  return queried && closed ? 1 : 0;
}

}  // namespace

int NMregGetDword(unsigned short selector, CString valueName, DWORD* value) {
  // The query can succeed and the close still fail, so the data waits here and reaches the caller
  // only when the whole sequence worked.
  DWORD data = 0;
  if (!GetFromKey(selector, valueName, &data, NMregQueryDword)) return 0;
  *value = data;
  return 1;
}

int NMregGetString(unsigned short selector, CString valueName, CString* value) {
  CString data;
  if (!GetFromKey(selector, valueName, &data, NMregQueryString)) return 0;
  *value = data;
  return 1;
}

int NMPO_RootDir(unsigned short kind, CString* dir) {
  char buf[MAX_PATH];
  std::memset(buf, 0, sizeof(buf));
  // This lookup runs before kind is examined, so an unknown kind is still traced when there is no
  // installation directory. The result has no trailing backslash, hence the separator in each
  // format below: "E" becomes "E\DoRadove", then "E\DoRadove\tmp".
  if (!NMregGetInstallDirEx(buf, sizeof(buf), "DoRadove")) {
    NMtrcPrint4(1, kSource, __LINE__,
                "NMPO_RootDir: NMregGetInstallDirEx failed.\r\n");
    return 0;
  }
  CString root(buf);
  switch (kind) {
    case NMPO_DIR_SV:
      dir->Format("%s\\po\\sv", static_cast<const char*>(root));
      return 1;
    case NMPO_DIR_PM:
      dir->Format("%s\\po\\pm", static_cast<const char*>(root));
      return 1;
    case NMPO_DIR_TMP:
      dir->Format("%s\\tmp", static_cast<const char*>(root));
      return 1;
    default: return 0;
  }
}

int NMinetAddr(const char* text, DWORD* addr) {
  in_addr_t converted = inet_addr(text);
  if (converted == INADDR_NONE) {
    NMtrcPrint4(1, kSource, __LINE__,
                "ERROR: inet_addr(IP:\"%s\") returned INADDR_NONE.\r\n", text);
    return 0;
  }
  *addr = converted;
  return 1;
}

int NMinetNtoa(DWORD addr, char* text) {
  in_addr in;
  in.s_addr = addr;
  const char* dotted = inet_ntoa(in);
  if (dotted == nullptr) {
    NMtrcPrint4(1, kSource, __LINE__,
                "ERROR: inet_ntoa(dwIP=%#x) returned NULL.\r\n",
                static_cast<unsigned int>(addr));
    return 0;
  }
  // inet_ntoa returns a static buffer that a later call overwrites, so the text is copied out at
  // once. The longest form has 15 characters, 16 bytes with the zero.
  std::sprintf(text, "%s", dotted);
  return 1;
}
