// Why a registry value that a lookup of nmreg.h wanted cannot be used, in
// words for a trace record. nmreg.h's lookups fail silently (the trace
// module stands on them); their callers, which trace, ask here.
#ifndef VT_NMUTIL_NMREGEXPLAIN_H
#define VT_NMUTIL_NMREGEXPLAIN_H

// Looks at the registry file and at value valueName of key keyPath (below
// HKEY_LOCAL_MACHINE) as a lookup would read them now. Returns 1 with buf
// (size bytes, NUL-terminated, cut to fit) naming the registry file's path
// and what is wrong: the file missing or unreadable (with the errno text),
// not a registry file, the key or the value missing, the value empty or
// maxLength bytes long or longer. Returns 0 with buf empty when the value
// holds 1 to maxLength - 1 bytes of text. size 0 or a null buf: nothing is
// written.
int NMregExplainValue(const char* keyPath, const char* valueName,
                      unsigned int maxLength, char* buf, unsigned int size);

#endif  // VT_NMUTIL_NMREGEXPLAIN_H
