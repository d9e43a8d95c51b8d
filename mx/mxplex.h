// CObject, the object lists and their block allocator.
//
// Lists are doubly linked; their nodes are carved out of blocks of
// m_nBlockSize nodes (10 everywhere in the system), so a list of n elements
// costs about n / 10 heap allocations. Nodes are never freed one by one:
// blocks go back together in RemoveAll or the destructor. A failing block
// allocation throws CVtMemoryException and leaves the list unchanged.
#ifndef VT_MX_MXPLEX_H
#define VT_MX_MXPLEX_H

#include "mx/mxstr.h"

#include <cstddef>

class CObject {
 public:
  virtual ~CObject();
};

// Opaque iteration handle: the node it designates, or null past the end.
struct ListPositionTag;
typedef ListPositionTag* ListPosition;

struct PlexBlock {
  PlexBlock* m_pNext;
  void* data() { return this + 1; }
  // One allocation of the link plus count * elementSize bytes, pushed at
  // the front of the chain at head. Throws CVtMemoryException on failure
  // (head unchanged).
  static PlexBlock* Create(PlexBlock*& head, size_t count, size_t elementSize);
  // Frees this block and every block after it in the chain.
  void FreeChain();
};

// The links, count, free list and blocks of a list of Data (CObList,
// CStringList). A node's data is constructed and destroyed by the list that
// owns the node; nodes on the free list hold raw storage.
template <class Data>
struct PlexListCore {
  struct ListNode {
    ListNode* m_pNext;
    ListNode* m_pPrev;
    Data data;
  };
  explicit PlexListCore(int blockSize) : m_nBlockSize(blockSize) {}

  ListNode* m_pHead = nullptr;
  ListNode* m_pTail = nullptr;
  int m_nCount = 0;
  ListNode* m_pFreeList = nullptr;
  PlexBlock* m_pBlocks = nullptr;
  int m_nBlockSize;
};

// List of CObject pointers; it does not own the objects.
class CObList : public CObject, protected PlexListCore<CObject*> {
 public:
  explicit CObList(int blockSize = 10);
  ~CObList() override;

  ListPosition AddTail(CObject* element);
  ListPosition GetHeadPosition() const {
    return reinterpret_cast<ListPosition>(m_pHead);
  }
  // The element at position; position moves to the next node (null after
  // the tail). position must not be null.
  CObject*& GetNext(ListPosition& position);
  CObject* GetNext(ListPosition& position) const;
  int GetCount() const { return m_nCount; }
  bool IsEmpty() const { return m_nCount == 0; }
  // Drops the pointers (the objects stay alive) and frees every block.
  void RemoveAll();

  // Number of blocks the list owns (for tests and diagnostics).
  int GetBlockCount() const;

 protected:
  ListNode* AllocNode(ListNode* prev, ListNode* next);

 private:
  CObList(const CObList&) = delete;
  CObList& operator=(const CObList&) = delete;
};

// List of CString values; owns its strings.
class CStringList : public CObject, protected PlexListCore<CString> {
 public:
  explicit CStringList(int blockSize = 10);
  ~CStringList() override;

  // Stores a fresh copy of the text (never a shared block); null text
  // stores the empty string. Throws CVtMemoryException when the node block
  // or the copy cannot be had; the list is then exactly as before.
  ListPosition AddTail(const char* element);
  ListPosition GetHeadPosition() const {
    return reinterpret_cast<ListPosition>(m_pHead);
  }
  CString& GetNext(ListPosition& position);
  CString GetNext(ListPosition& position) const;
  int GetCount() const { return m_nCount; }
  bool IsEmpty() const { return m_nCount == 0; }
  // Destroys every string, then frees every block.
  void RemoveAll();
  // This list's own strings and blocks go (RemoveAll); then it holds
  // other's strings, in other's order, in other's very nodes and blocks:
  // nothing is copied or allocated, so it cannot fail. other is left empty,
  // owning no block. Each list keeps its block size. Taking over itself
  // changes nothing.
  void TakeOver(CStringList& other);

  // Number of blocks the list owns (for tests and diagnostics).
  int GetBlockCount() const;

 protected:
  ListNode* AllocNode(ListNode* prev, ListNode* next);

 private:
  CStringList(const CStringList&) = delete;
  CStringList& operator=(const CStringList&) = delete;
};

// A CObList whose operations take and return TYPE (a pointer to a class
// derived from CObject) in place of CObject*.
template <class BASE, class TYPE>
class CTypedPtrList : public BASE {
 public:
  explicit CTypedPtrList(int blockSize = 10) : BASE(blockSize) {}
  ListPosition AddTail(TYPE element) { return BASE::AddTail(element); }
  TYPE GetNext(ListPosition& position) const {
    return static_cast<TYPE>(BASE::GetNext(position));
  }
};

#endif  // VT_MX_MXPLEX_H
