// Reading one key out of a registry export (.reg) file's text.
#ifndef VT_PLATFORM_REGFILE_H
#define VT_PLATFORM_REGFILE_H

#include "platform/wintypes.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vtplat {

struct RegValue {
  std::string name;  // "" for the key's default value (@)
  DWORD type;
  // What RegQueryValueExA hands over: a quoted text is its bytes and one
  // NUL; hex(1), hex(2) and hex(7) of a Version 5.00 file are their
  // UTF-16LE converted to UTF-8 (terminators included, as stored); every
  // other form is its bytes as listed.
  std::string data;
};

struct RegKeyData {
  bool exists = false;
  std::vector<RegValue> values;
};

// Finds keyPath ("HKEY_LOCAL_MACHINE\SOFTWARE\...", compared without
// regard to ASCII case and to trailing backslashes) in the export text
// (text, len); text need not be NUL-terminated and may hold any bytes.
//
// The text must start with "Windows Registry Editor Version 5.00" or
// "REGEDIT4" (after an optional UTF-8 byte order mark; a UTF-16LE file with
// its byte order mark is read as the same text in UTF-8). Anything else is
// not an export and gives an empty registry.
//
// Text reaches the caller in UTF-8, whichever form it is written in: the
// text of a UTF-16LE file, and the string types a Version 5.00 export
// lists in hex (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, stored as UTF-16LE),
// are converted code unit by code unit, so a value reads the same in
// quotes and in hex. A unit that cannot be converted (an unpaired
// surrogate, an odd last byte) becomes U+FFFD (EF BF BD) and the rest is
// still converted; the value is kept. In a REGEDIT4 file the hex forms
// hold single bytes and are kept as listed. Nothing is expanded: %NAME% in
// a REG_EXPAND_SZ stays as written.
//
// A key exists when a section names it or a key below it (importing a key
// creates its parents). Its values are gathered from every section that
// names it; a name given twice keeps the later value. Lines that do not
// parse (a NUL byte, bad quoting, escapes other than \\ and \", bad hex,
// a list cut short by the end of the file, text after the value) are
// skipped one by one; a malformed section line ends the current section,
// so the values after it are not credited to the key above it. Deletions
// ([-KEY], "name"=-) are not supported and are skipped.
RegKeyData ReadRegKey(const char* text, size_t len, const std::string& keyPath);

// Whether (text, len) starts with an export header as ReadRegKey wants it;
// false for empty text.
bool IsRegExport(const char* text, size_t len);

}  // namespace vtplat

#endif
