// CString search, extraction, in-place changes and direct buffer access.
#include <cassert>
#include <cctype>
#include <cstring>

#include "mx/mxstr.h"
#include "platform/mbstring.h"
#include "platform/winstr.h"

// Only the shared empty string has capacity 0 (a block for 0 characters is
// never allocated), so "capacity 0" below means "the empty string, which is
// never written".

namespace {

// The multibyte routines take unsigned bytes. The cast changes the type of the pointer, not the
// address, so their results can be subtracted from U(m_pszData) to get a byte index.
inline const unsigned char* U(const char* p) {
  return reinterpret_cast<const unsigned char*>(p);
}

}  // namespace

// ---- search -----------------------------------------------------------

int CString::Find(char ch) const {
  // The cast to unsigned char matters for bytes above 127: where char is signed, '\xE9' would
  // widen to a negative value and match nothing.
  const unsigned char* hit = _mbschr(U(m_pszData),
                                     static_cast<unsigned char>(ch));
  return hit != nullptr ? static_cast<int>(hit - U(m_pszData)) : -1;
}

int CString::Find(const char* sub) const {
  const unsigned char* hit = _mbsstr(U(m_pszData), U(sub));
  return hit != nullptr ? static_cast<int>(hit - U(m_pszData)) : -1;
}

int CString::FindLast(char ch) const {
  const unsigned char* hit = _mbsrchr(U(m_pszData),
                                      static_cast<unsigned char>(ch));
  return hit != nullptr ? static_cast<int>(hit - U(m_pszData)) : -1;
}

int CString::FindAnyOf(const char* set) const {
  // Gives the earliest position in the text that holds a member of the set; the order within the
  // set has no influence.
  const unsigned char* hit = _mbspbrk(U(m_pszData), U(set));
  return hit != nullptr ? static_cast<int>(hit - U(m_pszData)) : -1;
}

// ---- extraction -------------------------------------------------------

CString CString::Mid(int first, int count) const {
  int length = GetLength();
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  // 64-bit sum: first + count may exceed INT_MAX for clamped arguments.
  if (static_cast<long long>(first) + count > length) count = length - first;
  // Must follow the line above, which goes negative for a start past the end: Mid(5, 10) on "abc"
  // gives 3 - 5 = -2, and this turns it into 0. A start equal to the length has already given 0.
  if (first > length) count = 0;
  CString result;
  CopyRange(result, count, first);
  return result;
}

CString CString::Mid(int first) const {
  // first below 0 is clamped by the two-argument form; the subtraction must
  // not overflow on the way there.
  long long count = static_cast<long long>(GetLength()) - first;
  // The count is capped at the full length so that it fits an int. Mid(-5) on "abc" computes 8,
  // passes 3, and the other form moves the start to 0. Mid(4) passes -1, which becomes 0 there.
  return Mid(first,
             count > GetLength() ? GetLength() : static_cast<int>(count));
}

CString CString::Left(int count) const {
  int length = GetLength();
  if (count < 0) count = 0;
  if (count > length) count = length;
  CString result;
  CopyRange(result, count, 0);
  return result;
}

CString CString::Right(int count) const {
  int length = GetLength();
  if (count < 0) count = 0;
  if (count > length) count = length;
  CString result;
  // After the clamps, length - count lies between 0 and length: Right(1) on "abc" starts at 2,
  // Right(10) at 0.
  CopyRange(result, count, length - count);
  return result;
}

CString CString::PrefixIn(const char* set) const {
  // The span is measured in bytes, the unit Left takes, and it ends on a character boundary, so a
  // double-byte character is not split.
  return Left(static_cast<int>(_mbsspn(U(m_pszData), U(set))));
}

CString CString::PrefixNotIn(const char* set) const {
  // If no character of the set occurs, the span is the whole text and Left returns all of it.
  return Left(static_cast<int>(_mbscspn(U(m_pszData), U(set))));
}

// ---- in-place changes -------------------------------------------------

void CString::ToUpper() {
  // Comes before any write, because the bytes may belong to other strings too. The loop then runs
  // by length, so it also passes embedded zeros.
  Unshare();
  int length = GetLength();
  for (int i = 0; i < length; ++i) {
    // toupper is defined for EOF and unsigned char values, so a plain negative char must not reach
    // it.
    m_pszData[i] = static_cast<char>(
        std::toupper(static_cast<unsigned char>(m_pszData[i])));
  }
}

void CString::ToLower() {
  Unshare();
  int length = GetLength();
  for (int i = 0; i < length; ++i) {
    m_pszData[i] = static_cast<char>(
        std::tolower(static_cast<unsigned char>(m_pszData[i])));
  }
}

void CString::TrimLeft() {
  // The pointers below are taken after this call, since it can move the text to another block.
  Unshare();
  const unsigned char* start = U(m_pszData);
  const unsigned char* p = start;
  while (*p != 0 && _ismbcspace(*p)) p = _mbsinc(p);
  // With nothing to trim there is no write at all, which also keeps the shared empty string
  // untouched.
  if (p == start) return;
  int skipped = static_cast<int>(p - start);
  int rest = GetLength() - skipped;
  // The ranges overlap, hence memmove, and the extra byte carries the terminator. For "  ab c  " 2
  // bytes are skipped and 6 + 1 are moved.
  std::memmove(m_pszData, m_pszData + skipped, static_cast<size_t>(rest) + 1);
  GetData()->nLength = rest;
}

void CString::TrimRight() {
  Unshare();
  const unsigned char* p = U(m_pszData);
  const unsigned char* run = nullptr;  // start of the trailing blank run
  // Scans forward because a trail byte cannot be told from a single-byte character when reading
  // from the end. In "  ab c  " run is set at 0, cleared at 'a', set at 4, cleared at 'c' and set
  // at 6, which becomes the new length.
  while (*p != 0) {
    if (_ismbcspace(*p)) {
      if (run == nullptr) run = p;
    } else {
      run = nullptr;
    }
    p = _mbsinc(p);
  }
  if (run == nullptr) return;
  int length = static_cast<int>(run - U(m_pszData));
  m_pszData[length] = '\0';
  GetData()->nLength = length;
}

// ---- direct buffer access ---------------------------------------------

char* CString::GetBuffer(int minLength) {
  CStringHeader* old = GetData();
  // A pinned block has count -1, so it passes the first test and is replaced only when it is too
  // small.
  if (old->nRefCount > 1 || minLength > old->nCapacity) {
    int length = old->nLength;
    CString fresh;
    fresh.Allocate(minLength > length ? minLength
                                      : length);  // throws: old kept
    std::memcpy(fresh.m_pszData, m_pszData, static_cast<size_t>(length) + 1);
    fresh.GetData()->nLength = length;
    // The old block is given up after its text has been copied. Init then detaches fresh from the
    // new block; otherwise its destructor would release what this string now owns.
    Release(old);
    m_pszData = fresh.m_pszData;
    fresh.Init();
  }
  return m_pszData;
}

void CString::ReleaseBuffer(int newLength) {
  Unshare();
  if (newLength == -1) newLength = lstrlenA(m_pszData);
  CStringHeader* data = GetData();
  if (data->nCapacity == 0) return;  // length 0 already
  // A length past the block would put its NUL into the next one.
  assert(newLength >= 0 && newLength <= data->nCapacity);
  data->nLength = newLength;
  m_pszData[newLength] = '\0';
}

char* CString::SetBufferLength(int length) {
  assert(length >= 0);
  GetBuffer(length);
  CStringHeader* data = GetData();
  if (data->nCapacity != 0) {
    data->nLength = length;
    m_pszData[length] = '\0';
  }
  return m_pszData;
}

void CString::Shrink() {
  CStringHeader* old = GetData();
  // Also the exit for the empty string, where both are 0. A shared block that fits exactly stays
  // shared.
  if (old->nLength == old->nCapacity) return;
  CString fresh;
  fresh.Allocate(old->nLength);
  // Copies no terminator and sets no length: the block was allocated for exactly this length. For
  // length 0 nothing is copied, so the shared empty string is not written.
  std::memcpy(fresh.m_pszData, m_pszData, static_cast<size_t>(old->nLength));
  Release(old);
  m_pszData = fresh.m_pszData;
  fresh.Init();
}

char* CString::PinBuffer() {
  GetBuffer(0);
  CStringHeader* data = GetData();
  // The count of -1 makes later copies duplicate the bytes instead of sharing a block whose raw
  // pointer has been handed out. GetBuffer has already separated it from other owners.
  if (data->nCapacity != 0) data->nRefCount = -1;
  return m_pszData;
}

void CString::UnpinBuffer() {
  CStringHeader* data = GetData();
  // Only a pinned block goes back to count 1; the count of a shared block
  // belongs to its sharers, and the empty string's never changes.
  if (data->nRefCount < 0 && data->nCapacity != 0) data->nRefCount = 1;
}
