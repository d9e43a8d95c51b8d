// CString: the counted, reference-counted string of the system, and
// CVtMemoryException, thrown by value when a foundation-class allocation
// fails.
//
// A CString holds one pointer, m_pszData, to the characters of a block laid
// out as a CStringHeader followed by nCapacity + 1 bytes. Copies share the
// block (one interlocked increment); the first change to a shared block
// makes a private copy. All empty strings point at one static block that is
// never allocated, counted or freed. Lengths and indexes count bytes;
// searching and trimming step by the multibyte characters of the locale's
// code set.
#ifndef VT_MX_MXSTR_H
#define VT_MX_MXSTR_H

#include <cstdarg>
#include <cstdint>

struct CStringHeader {
  int32_t nRefCount;  // sharers; -1 for the shared empty block and pinned
  int32_t nLength;    // bytes in use, terminator excluded
  int32_t nCapacity;  // bytes the block holds, terminator excluded
  char* data() { return reinterpret_cast<char*>(this + 1); }
};

class CString {
 public:
  CString();
  CString(const CString& src);
  // Null, or a pointer value of 0xFFFF or less (a resource identifier),
  // gives the empty string.
  CString(const char* text);  // NOLINT(runtime/explicit): used as a value
  // Exactly length bytes, zero bytes included; length 0 or less gives the
  // empty string.
  CString(const char* bytes, int length);
  // repeat copies of ch; repeat 0 or less gives the empty string.
  CString(char ch, int repeat);
  ~CString();

  // Shares src's block unless this string is pinned or src is pinned or
  // empty (then the bytes are copied). Null text counts as empty text.
  CString& operator=(const CString& src);
  CString& operator=(const char* text);
  CString& operator=(char ch);
  // Exchanges the two strings' texts: nothing is allocated or counted.
  // Neither string's buffer may be held (GetBuffer without ReleaseBuffer).
  void Swap(CString& other) noexcept {
    char* text = m_pszData;
    m_pszData = other.m_pszData;
    other.m_pszData = text;
  }

  operator const char*() const { return m_pszData; }

  int GetLength() const { return GetData()->nLength; }
  bool IsEmpty() const { return GetData()->nLength == 0; }
  void Empty();
  // The caller keeps index below the length.
  void SetAt(int index, char ch);

  CString& operator+=(const CString& s);
  CString& operator+=(const char* text);
  CString& operator+=(char ch);

  friend CString operator+(const CString& a, const CString& b);
  friend CString operator+(const CString& a, const char* b);
  friend CString operator+(const char* a, const CString& b);
  friend CString operator+(const CString& a, char b);
  friend CString operator+(char a, const CString& b);

  // Byte index of the match, or -1.
  int Find(char ch) const;
  int Find(const char* sub) const;
  int FindLast(char ch) const;
  int FindAnyOf(const char* set) const;

  // Out-of-range arguments are clamped, never an error.
  CString Mid(int first, int count) const;
  CString Mid(int first) const;
  CString Left(int count) const;
  CString Right(int count) const;
  CString PrefixIn(const char* set) const;
  CString PrefixNotIn(const char* set) const;

  void ToUpper();
  void ToLower();
  void TrimLeft();
  void TrimRight();

  // A private buffer of at least minLength bytes (plus the terminator),
  // holding the current text. Valid until the next change of the string.
  char* GetBuffer(int minLength);
  // Ends direct writing: the length becomes newLength, or lstrlenA of the
  // buffer for -1. newLength must lie within the capacity.
  void ReleaseBuffer(int newLength = -1);
  char* SetBufferLength(int length);
  // Reallocates to exactly the length when the block has spare room.
  void Shrink();
  // Makes the block private and keeps it so: copies of a pinned string copy
  // the bytes. UnpinBuffer makes it shareable again.
  char* PinBuffer();
  void UnpinBuffer();

  // printf-style formatting (the C library's rules). The text is formatted
  // on the stack and copied into the string's own block when that holds it,
  // else into a new one of exactly its length; an output longer than the
  // stack's 512 bytes is formatted a second time, straight into its block.
  // An output the C library cannot produce (an encoding error, or more than
  // INT_MAX bytes) leaves the string empty. When no block can be had, throws
  // CVtMemoryException and leaves the string as it was.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatList(const char* format, va_list args);

  // The block header, for tests and diagnostics.
  const CStringHeader* GetHeader() const { return GetData(); }

 private:
  CStringHeader* GetData() const {
    return reinterpret_cast<CStringHeader*>(m_pszData) - 1;
  }
  void Init();
  void Allocate(int length);
  void Release();
  static void Release(CStringHeader* data);
  void Unshare();
  void PrepareWrite(int length);
  // A private block of at least length bytes whose contents may be
  // overwritten; when it cannot be had (throws), the string is as it was.
  void ReserveToOverwrite(int length);
  void AssignText(int length, const char* bytes);
  void Append(int length, const char* bytes);
  void Concat(int length1, const char* bytes1, int length2, const char* bytes2);
  void CopyRange(CString& dest, int count, int index) const;

  // The exception shares static file-name blocks and must not allocate.
  friend class CVtMemoryException;

  char* m_pszData;
};

bool operator==(const CString& a, const char* b);
inline bool operator!=(const CString& a, const char* b) { return !(a == b); }

// Constructing one never throws and never recurses into a failing
// allocation: the foundation classes' own file names ("mxstr.cpp",
// "mxplex.cpp") are shared from static blocks; any other name is copied
// when memory allows and is the empty string otherwise. Copies share the
// file name.
class CVtMemoryException {
 public:
  CVtMemoryException(uint32_t size, const char* file, int32_t line) noexcept;

  uint32_t m_nSize;   // bytes whose allocation failed
  CString m_strFile;  // source file of the allocating statement
  int32_t m_nLine;    // its line
};

#endif  // VT_MX_MXSTR_H
