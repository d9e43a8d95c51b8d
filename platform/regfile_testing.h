// Registry files as regedit writes them, for the tests of every module and
// the fuzz targets. Linked from vt_platform_testing; never part of a
// program. The encoders here are written apart from the reader's decoder,
// so that a test comparing the two catches faults in either.
#ifndef VT_PLATFORM_REGFILE_TESTING_H
#define VT_PLATFORM_REGFILE_TESTING_H

#include <string>

namespace vtplat {

// The UTF-16LE code units of utf8, without a byte order mark; characters
// beyond U+FFFF become surrogate pairs. Returns false (and leaves *out
// unspecified) when utf8 is not well-formed UTF-8 (stray or overlong
// bytes, encoded surrogates, beyond U+10FFFF).
bool Utf8ToUtf16Le(const std::string& utf8, std::string* out);

// The same for text known to be well-formed; anything else gives "".
std::string Utf16Le(const std::string& utf8);

// One value line as regedit lists hex data: `lead` (e.g. "\"Dir\"=hex(2):")
// followed by the bytes as two-digit lower-case hex joined by commas,
// broken after a comma with a backslash, CR LF and two blanks so that no
// line is longer than 80 characters. Ends without a line end.
std::string RegeditHexLine(const std::string& lead, const std::string& bytes);

// A whole file as regedit exports it: the byte order mark FF FE and
// text (UTF-8, lines already ending in CR LF) in UTF-16LE. text must be
// well-formed UTF-8; otherwise the result is "".
std::string RegeditFile(const std::string& text);

}  // namespace vtplat

#endif
