// CString blocks, construction, assignment and concatenation, and
// CVtMemoryException.
#include "mx/mxstr.h"

#include <cassert>
#include <cstring>

#include "mx/mxalloc.h"
#include "mx/mxthrow.h"
#include "platform/interlocked.h"
#include "platform/winstr.h"

namespace {

const char kSourceFile[] = "mxstr.cpp";

// A block in static storage. Constant-initialised, so strings built by
// other static constructors find it ready whatever the link order.
template <size_t N>
struct StaticBlock {
  CStringHeader header;
  char text[N];
};

// The shared empty string. Its count stays -1 and nothing ever writes to
// it: every write of a length or terminator below skips this block.
StaticBlock<1> g_nil = {{-1, 0, 0}, {0}};

// File names that CVtMemoryException takes without allocating. A count this
// large behaves like a block shared by many strings: copies increment it,
// releases decrement it, any change unshares, and it never drops to zero.
constexpr int32_t kStaticRefs = 0x40000000;
StaticBlock<sizeof("mxstr.cpp")> g_fileMxStr = {
    {kStaticRefs, sizeof("mxstr.cpp") - 1, sizeof("mxstr.cpp") - 1},
    "mxstr.cpp"};
StaticBlock<sizeof("mxplex.cpp")> g_fileMxPlex = {
    {kStaticRefs, sizeof("mxplex.cpp") - 1, sizeof("mxplex.cpp") - 1},
    "mxplex.cpp"};

inline bool IsNil(const CStringHeader* data) { return data == &g_nil.header; }

// Bytes of a block for length characters.
inline size_t BlockBytes(int length) {
  return sizeof(CStringHeader) + static_cast<size_t>(length) + 1;
}

// A fresh block for length (> 0) characters: count 1, length and capacity
// length, terminator in place. Throws; nothing is changed on failure.
CStringHeader* NewBlock(int length) {
  auto* data = static_cast<CStringHeader*>(
      MxAllocOrThrow(BlockBytes(length), kSourceFile, __LINE__));
  data->nRefCount = 1;
  data->nLength = length;
  data->nCapacity = length;
  data->data()[length] = '\0';
  return data;
}

}  // namespace

void* MxAllocOrThrow(size_t bytes, const char* file, int line) {
  void* block = MxAlloc(bytes);
  if (block == nullptr) {
    throw CVtMemoryException(static_cast<uint32_t>(bytes), file, line);
  }
  return block;
}

// ---- block management -------------------------------------------------

void CString::Init() { m_pszData = g_nil.text; }

void CString::Allocate(int length) {
  if (length <= 0) {
    Init();
    return;
  }
  m_pszData = NewBlock(length)->data();
}

void CString::Release(CStringHeader* data) {
  if (IsNil(data)) return;
  // A count of 1 means no other string holds the block, so no other thread
  // can change the count now: the block goes without the interlocked step.
  if (__atomic_load_n(&data->nRefCount, __ATOMIC_ACQUIRE) == 1 ||
      InterlockedDecrement(&data->nRefCount) <= 0) {
    MxFree(data);
  }
}

void CString::Release() {
  Release(GetData());
  Init();
}

void CString::Unshare() {
  CStringHeader* old = GetData();
  if (old->nRefCount <= 1) return;  // private, pinned or the empty string
  // The copy is taken before the release so that another sharer cannot free
  // the source meanwhile; a failure still leaves this string empty.
  CStringHeader* copy;
  try {
    copy = NewBlock(old->nLength);
  } catch (...) {
    Release();
    throw;
  }
  std::memcpy(copy->data(), old->data(), static_cast<size_t>(old->nLength) + 1);
  Release(old);
  m_pszData = copy->data();
}

void CString::PrepareWrite(int length) {
  CStringHeader* data = GetData();
  if (data->nRefCount > 1 || data->nCapacity < length) {
    Release();
    Allocate(length);
  }
}

void CString::AssignText(int length, const char* bytes) {
  PrepareWrite(length);
  CStringHeader* data = GetData();
  if (IsNil(data)) return;  // length 0: the empty string already says so
  if (length > 0) std::memmove(m_pszData, bytes, static_cast<size_t>(length));
  data->nLength = length;
  m_pszData[length] = '\0';
}

void CString::Concat(int length1, const char* bytes1, int length2,
                     const char* bytes2) {
  int total = length1 + length2;
  if (total == 0) return;
  CStringHeader* data = NewBlock(total);
  // A run of 0 bytes may come with a null pointer.
  if (length1 > 0)
    std::memcpy(data->data(), bytes1, static_cast<size_t>(length1));
  if (length2 > 0) {
    std::memcpy(data->data() + length1, bytes2, static_cast<size_t>(length2));
  }
  m_pszData = data->data();
}

void CString::Append(int length, const char* bytes) {
  if (length == 0) return;
  CStringHeader* data = GetData();
  if (data->nRefCount <= 1 && data->nLength + length <= data->nCapacity) {
    std::memmove(m_pszData + data->nLength, bytes, static_cast<size_t>(length));
    data->nLength += length;
    m_pszData[data->nLength] = '\0';
    return;
  }
  // bytes may lie inside the old block: it is released only after the copy.
  Concat(data->nLength, m_pszData, length, bytes);
  Release(data);
}

void CString::CopyRange(CString& dest, int count, int index) const {
  if (count == 0) {
    dest.Release();
    return;
  }
  CStringHeader* data = NewBlock(count);
  std::memcpy(data->data(), m_pszData + index, static_cast<size_t>(count));
  Release(dest.GetData());
  dest.m_pszData = data->data();
}

// ---- construction and assignment --------------------------------------

CString::CString() { Init(); }

CString::CString(const CString& src) {
  if (src.GetData()->nRefCount >= 0) {
    m_pszData = src.m_pszData;
    InterlockedIncrement(&GetData()->nRefCount);
  } else {
    Init();
    *this = src.m_pszData;
  }
}

CString::CString(const char* text) {
  Init();
  // Values up to 0xFFFF are resource identifiers, not text. The empty text
  // (a common initial value) needs no more than the empty string.
  if (reinterpret_cast<uintptr_t>(text) > 0xFFFF && *text != '\0') {
    int length = lstrlenA(text);
    Allocate(length);
    std::memcpy(m_pszData, text, static_cast<size_t>(length));
  }
}

CString::CString(const char* bytes, int length) {
  Init();
  if (length > 0) {
    Allocate(length);
    std::memcpy(m_pszData, bytes, static_cast<size_t>(length));
  }
}

CString::CString(char ch, int repeat) {
  Init();
  if (repeat > 0) {
    Allocate(repeat);
    std::memset(m_pszData, ch, static_cast<size_t>(repeat));
  }
}

CString::~CString() { Release(GetData()); }

CString& CString::operator=(const CString& src) {
  if (this == &src || m_pszData == src.m_pszData) return *this;
  CStringHeader* data = GetData();
  CStringHeader* srcData = src.GetData();
  bool pinned = data->nRefCount < 0 && !IsNil(data);
  if (pinned || srcData->nRefCount < 0) {
    AssignText(srcData->nLength, src.m_pszData);
  } else {
    Release();
    m_pszData = src.m_pszData;
    InterlockedIncrement(&srcData->nRefCount);
  }
  return *this;
}

CString& CString::operator=(const char* text) {
  // Clearing a string that is empty already (a common reset) changes nothing.
  if ((text == nullptr || *text == '\0') && IsNil(GetData())) return *this;
  int length = lstrlenA(text);
  if (IsNil(GetData()) && length > 0) {
    // The common case of filling a fresh string: straight to a new block.
    CStringHeader* data = NewBlock(length);
    std::memcpy(data->data(), text, static_cast<size_t>(length));
    m_pszData = data->data();
    return *this;
  }
  AssignText(length, text);
  return *this;
}

CString& CString::operator=(char ch) {
  AssignText(1, &ch);
  return *this;
}

void CString::Empty() {
  CStringHeader* data = GetData();
  if (data->nLength == 0) return;
  if (data->nRefCount >= 0) {
    Release();
  } else {
    AssignText(0, "");
  }
}

void CString::SetAt(int index, char ch) {
  // The terminating NUL is not the caller's to replace.
  assert(index >= 0 && index < GetLength());
  Unshare();
  m_pszData[index] = ch;
}

// ---- concatenation ----------------------------------------------------

CString& CString::operator+=(const CString& s) {
  Append(s.GetLength(), s.m_pszData);
  return *this;
}

CString& CString::operator+=(const char* text) {
  Append(lstrlenA(text), text);
  return *this;
}

CString& CString::operator+=(char ch) {
  Append(1, &ch);
  return *this;
}

CString operator+(const CString& a, const CString& b) {
  CString result;
  result.Concat(a.GetLength(), a.m_pszData, b.GetLength(), b.m_pszData);
  return result;
}

CString operator+(const CString& a, const char* b) {
  CString result;
  result.Concat(a.GetLength(), a.m_pszData, lstrlenA(b), b);
  return result;
}

CString operator+(const char* a, const CString& b) {
  CString result;
  result.Concat(lstrlenA(a), a, b.GetLength(), b.m_pszData);
  return result;
}

CString operator+(const CString& a, char b) {
  CString result;
  result.Concat(a.GetLength(), a.m_pszData, 1, &b);
  return result;
}

CString operator+(char a, const CString& b) {
  CString result;
  result.Concat(1, &a, b.GetLength(), b.m_pszData);
  return result;
}

bool operator==(const CString& a, const char* b) {
  return std::strcmp(a, b != nullptr ? b : "") == 0;
}

// ---- CVtMemoryException -----------------------------------------------

CVtMemoryException::CVtMemoryException(uint32_t size, const char* file,
                                       int32_t line) noexcept
    : m_nSize(size), m_nLine(line) {
  // Memory has just run out: the file name must not need any.
  CStringHeader* shared = nullptr;
  if (file != nullptr) {
    if (std::strcmp(file, g_fileMxStr.text) == 0) shared = &g_fileMxStr.header;
    if (std::strcmp(file, g_fileMxPlex.text) == 0)
      shared = &g_fileMxPlex.header;
  }
  if (shared != nullptr) {
    InterlockedIncrement(&shared->nRefCount);
    m_strFile.m_pszData = shared->data();
    return;
  }
  int length = lstrlenA(file);
  if (length == 0) return;
  auto* data = static_cast<CStringHeader*>(MxAlloc(BlockBytes(length)));
  if (data == nullptr) return;  // the name is lost, the exception is not
  data->nRefCount = 1;
  data->nLength = length;
  data->nCapacity = length;
  std::memcpy(data->data(), file, static_cast<size_t>(length) + 1);
  m_strFile.m_pszData = data->data();
}
