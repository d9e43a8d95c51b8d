// CObject, the object lists and the block allocator behind their nodes.
#include "mx/mxplex.h"

#include <cassert>
#include <new>

#include "mx/mxalloc.h"
#include "mx/mxthrow.h"

namespace {

const char kSourceFile[] = "mxplex.cpp";

// Threads every node of a fresh block onto the free list, last node first,
// so that the first node of the block heads the list and nodes come out in
// address order.
template <class Node>
Node* ThreadBlock(PlexBlock* block, int count, Node* freeList) {
  Node* nodes = static_cast<Node*>(block->data());
  for (int i = count - 1; i >= 0; --i) {
    nodes[i].m_pNext = freeList;
    freeList = &nodes[i];
  }
  return freeList;
}

// Takes the next node off the free list, carving a fresh block of
// blockSize nodes when the list is empty, links it between prev and next
// and counts it. Its data is left as it lies: the caller sets it. Throws
// CVtMemoryException with everything unchanged when no block can be had.
template <class Node>
Node* TakeNode(PlexBlock*& blocks, Node*& freeList, int blockSize, int& count,
               Node* prev, Node* next) {
  if (freeList == nullptr) {
    PlexBlock* block = PlexBlock::Create(blocks, static_cast<size_t>(blockSize),
                                         sizeof(Node));
    freeList = ThreadBlock(block, blockSize, freeList);
  }
  Node* node = freeList;
  freeList = node->m_pNext;
  node->m_pPrev = prev;
  node->m_pNext = next;
  ++count;
  return node;
}

template <class Node>
void LinkAtTail(Node*& head, Node*& tail, Node* node) {
  if (tail != nullptr) {
    tail->m_pNext = node;
  } else {
    head = node;
  }
  tail = node;
}

// Forgets every node and frees every block; the nodes' data must be done
// with.
template <class Node>
void DropNodes(Node*& head, Node*& tail, Node*& freeList, int& count,
               PlexBlock*& blocks) {
  count = 0;
  head = tail = freeList = nullptr;
  if (blocks != nullptr) blocks->FreeChain();
  blocks = nullptr;
}

int CountBlocks(const PlexBlock* block) {
  int n = 0;
  for (; block != nullptr; block = block->m_pNext) ++n;
  return n;
}

}  // namespace

CObject::~CObject() = default;

// ---- PlexBlock --------------------------------------------------------

PlexBlock* PlexBlock::Create(PlexBlock*& head, size_t count,
                             size_t elementSize) {
  size_t bytes = sizeof(PlexBlock) + count * elementSize;
  auto* block = static_cast<PlexBlock*>(
      MxAllocOrThrow(bytes, kSourceFile, __LINE__));
  block->m_pNext = head;
  head = block;
  return block;
}

void PlexBlock::FreeChain() {
  PlexBlock* block = this;
  while (block != nullptr) {
    PlexBlock* next = block->m_pNext;
    // Blocks of a long list are long out of the cache: start loading the
    // next link while this block is freed.
    if (next != nullptr) __builtin_prefetch(next);
    MxFree(block);
    block = next;
  }
}

// ---- CObList ----------------------------------------------------------

CObList::CObList(int blockSize) : PlexListCore(blockSize) {}

CObList::~CObList() { RemoveAll(); }

CObList::ListNode* CObList::AllocNode(ListNode* prev, ListNode* next) {
  ListNode* node = TakeNode(m_pBlocks, m_pFreeList, m_nBlockSize, m_nCount,
                            prev, next);
  node->data = nullptr;
  return node;
}

ListPosition CObList::AddTail(CObject* element) {
  ListNode* node = AllocNode(m_pTail, nullptr);
  node->data = element;
  LinkAtTail(m_pHead, m_pTail, node);
  return reinterpret_cast<ListPosition>(node);
}

CObject*& CObList::GetNext(ListPosition& position) {
  assert(position != nullptr && "GetNext past the list's end");
  ListNode* node = reinterpret_cast<ListNode*>(position);
  position = reinterpret_cast<ListPosition>(node->m_pNext);
  return node->data;
}

CObject* CObList::GetNext(ListPosition& position) const {
  assert(position != nullptr && "GetNext past the list's end");
  const ListNode* node = reinterpret_cast<const ListNode*>(position);
  position = reinterpret_cast<ListPosition>(node->m_pNext);
  return node->data;
}

void CObList::RemoveAll() {
  DropNodes(m_pHead, m_pTail, m_pFreeList, m_nCount, m_pBlocks);
}

int CObList::GetBlockCount() const { return CountBlocks(m_pBlocks); }

// ---- CStringList ------------------------------------------------------

CStringList::CStringList(int blockSize) : PlexListCore(blockSize) {}

CStringList::~CStringList() { RemoveAll(); }

// Nodes on the free list hold raw storage; a node's string is constructed
// here and destroyed in RemoveAll.
CStringList::ListNode* CStringList::AllocNode(ListNode* prev, ListNode* next) {
  ListNode* node = TakeNode(m_pBlocks, m_pFreeList, m_nBlockSize, m_nCount,
                            prev, next);
  new (&node->data) CString();
  return node;
}

ListPosition CStringList::AddTail(const char* element) {
  ListNode* node = AllocNode(m_pTail, nullptr);
  try {
    node->data = element;
  } catch (...) {
    // The copy of the text failed: give the node back so that the list is
    // exactly as before (the count included).
    node->data.~CString();
    node->m_pNext = m_pFreeList;
    m_pFreeList = node;
    --m_nCount;
    throw;
  }
  LinkAtTail(m_pHead, m_pTail, node);
  return reinterpret_cast<ListPosition>(node);
}

CString& CStringList::GetNext(ListPosition& position) {
  assert(position != nullptr && "GetNext past the list's end");
  ListNode* node = reinterpret_cast<ListNode*>(position);
  position = reinterpret_cast<ListPosition>(node->m_pNext);
  return node->data;
}

CString CStringList::GetNext(ListPosition& position) const {
  assert(position != nullptr && "GetNext past the list's end");
  const ListNode* node = reinterpret_cast<const ListNode*>(position);
  position = reinterpret_cast<ListPosition>(node->m_pNext);
  return node->data;
}

void CStringList::RemoveAll() {
  for (ListNode* node = m_pHead; node != nullptr; node = node->m_pNext) {
    node->data.~CString();
  }
  DropNodes(m_pHead, m_pTail, m_pFreeList, m_nCount, m_pBlocks);
}

void CStringList::TakeOver(CStringList& other) {
  if (&other == this) return;
  RemoveAll();
  m_pHead = other.m_pHead;
  m_pTail = other.m_pTail;
  m_nCount = other.m_nCount;
  m_pFreeList = other.m_pFreeList;
  m_pBlocks = other.m_pBlocks;
  other.m_pHead = other.m_pTail = other.m_pFreeList = nullptr;
  other.m_pBlocks = nullptr;
  other.m_nCount = 0;
}

int CStringList::GetBlockCount() const { return CountBlocks(m_pBlocks); }
