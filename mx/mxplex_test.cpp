// The object lists and the block allocator behind their nodes.
#include "mx/mxplex.h"

#include <gtest/gtest.h>

#include "mx/mxalloc_testing.h"

namespace {

// Exposes the block chain and node layout of a list.
class InspectedList : public CStringList {
 public:
  explicit InspectedList(int blockSize) : CStringList(blockSize) {}
  const PlexBlock* Blocks() const { return m_pBlocks; }
  // Static so that tests holding a plain CStringList can ask for it too; the node type is
  // protected in the list and can only be named from a derived class.
  static size_t NodeSize() { return sizeof(ListNode); }
};

// Counts its living instances in an int that the test owns, which must outlive them; a list that
// deleted its elements would show as a drop in that count.
class Tracked : public CObject {
 public:
  explicit Tracked(int* alive) : m_pAlive(alive) { ++*m_pAlive; }
  ~Tracked() override { --*m_pAlive; }

 private:
  int* m_pAlive;
};

TEST(MxList, AListThatNeverReceivedAnElementOwnsNoBlock) {
  // Installed before the lists and read after their destructors, so the zero covers construction,
  // RemoveAll on a null block chain, and destruction.
  MxAllocProbe probe;
  {
    CStringList strings(10);
    CObList objects(10);
    EXPECT_EQ(strings.GetHeadPosition(), nullptr);
    EXPECT_TRUE(strings.IsEmpty());
    strings.RemoveAll();
    objects.RemoveAll();
    EXPECT_EQ(strings.GetBlockCount(), 0);
    EXPECT_EQ(objects.GetBlockCount(), 0);
  }
  EXPECT_EQ(probe.Count(), 0);
}

TEST(MxList, NodesComeInAddressOrderAndTheEleventhOpensANewFrontBlock) {
  InspectedList list(10);
  ListPosition positions[11];
  for (int i = 0; i < 11; ++i) positions[i] = list.AddTail("x");
  EXPECT_EQ(list.GetBlockCount(), 2);
  const PlexBlock* newest = list.Blocks();
  // Create pushes each block at the front of the chain, so the block of the first ten nodes is now
  // the second and last one.
  const PlexBlock* oldest = newest->m_pNext;
  ASSERT_NE(oldest, nullptr);
  EXPECT_EQ(oldest->m_pNext, nullptr);
  const char* firstNodes = reinterpret_cast<const char*>(oldest + 1);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(reinterpret_cast<const char*>(positions[i]),
              firstNodes + i * InspectedList::NodeSize());
  }
  // The eleventh AddTail found the free list empty; ThreadBlock puts a fresh block's first node at
  // the head of that list, so it is handed out first.
  EXPECT_EQ(reinterpret_cast<const char*>(positions[10]),
            reinterpret_cast<const char*>(newest + 1));
}

TEST(MxList, BlocksAreOneAllocationOfLinkPlusNodes) {
  CStringList list(10);
  MxAllocProbe probe;
  list.AddTail("");  // the empty text needs no string block
  EXPECT_EQ(probe.Count(), 1);
  EXPECT_EQ(probe.LastBytes(),
            sizeof(PlexBlock) + 10 * InspectedList::NodeSize());
}

TEST(MxList, RemoveAllEmptiesAndTheNextAddTailTakesAFreshBlock) {
  CStringList list(10);
  // Fifteen nodes take two blocks and leave five nodes free. RemoveAll must forget those five as
  // well, or the AddTail below would use a node in freed memory and the probe would count 0.
  for (int i = 0; i < 15; ++i) list.AddTail("item");
  list.RemoveAll();
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetBlockCount(), 0);
  MxAllocProbe probe;
  list.AddTail("");
  EXPECT_EQ(probe.Count(), 1);
  EXPECT_EQ(list.GetCount(), 1);
}

TEST(MxList, GetNextWalksHeadToTailAndEndsAtNull) {
  // With three nodes to a block, five elements span two blocks, so the walk has to cross from one
  // block into the other.
  CStringList list(3);
  const char* texts[] = {"a", "b", "c", "d", "e"};
  for (const char* t : texts) list.AddTail(t);
  EXPECT_EQ(list.GetCount(), 5);
  ListPosition pos = list.GetHeadPosition();
  for (const char* t : texts) {
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(list.GetNext(pos), t);
  }
  EXPECT_EQ(pos, nullptr);

  const CStringList& constList = list;
  pos = constList.GetHeadPosition();
  CString first = constList.GetNext(pos);  // a copy
  EXPECT_EQ(first, "a");
  // The const GetNext returns by value, and the copy shares the text: one reference is the node's,
  // the other is held by first.
  EXPECT_EQ(first.GetHeader()->nRefCount, 2);
}

TEST(MxList, AddedStringIsAFreshCopyNotAShare) {
  CString source("node-0001");
  CStringList list(10);
  // The list receives only a const char*, so it has no header to share and source keeps its count
  // of 1.
  ListPosition pos = list.AddTail(source);
  CString& stored = list.GetNext(pos);
  EXPECT_EQ(stored, "node-0001");
  EXPECT_NE(static_cast<const char*>(stored), static_cast<const char*>(source));
  EXPECT_EQ(source.GetHeader()->nRefCount, 1);
}

TEST(MxList, RemoveAllReleasesTheStrings) {
  CStringList list(10);
  list.AddTail("held");
  ListPosition pos = list.GetHeadPosition();
  CString held(list.GetNext(pos));
  EXPECT_EQ(held.GetHeader()->nRefCount, 2);
  list.RemoveAll();
  // Back from 2 to 1 only because RemoveAll runs each string's destructor before freeing the
  // blocks; freeing the blocks alone would leave it at 2.
  EXPECT_EQ(held.GetHeader()->nRefCount, 1);
  EXPECT_EQ(held, "held");
}

TEST(MxList, TakeOverMovesNodesAndStringsWithoutCopying) {
  // The block sizes differ on purpose: the twelve nodes come in blocks of ten, which a list of
  // block size 3 must be able to adopt.
  InspectedList from(10), to(3);
  for (int i = 0; i < 12; ++i) from.AddTail(i % 2 ? "odd" : "even");
  to.AddTail("dropped");
  ListPosition head = from.GetHeadPosition();
  const char* firstText = from.GetNext(head);
  // GetNext moved head on to the second node, so it is fetched again.
  head = from.GetHeadPosition();
  const PlexBlock* blocks = from.Blocks();

  MxAllocProbe probe;
  to.TakeOver(from);
  EXPECT_EQ(probe.Count(), 0);
  EXPECT_EQ(to.GetCount(), 12);
  EXPECT_EQ(to.GetHeadPosition(), head);  // the very nodes
  EXPECT_EQ(to.Blocks(), blocks);
  ListPosition pos = to.GetHeadPosition();
  EXPECT_EQ(static_cast<const char*>(to.GetNext(pos)), firstText);
  for (int i = 1; i < 12; ++i)
    EXPECT_EQ(to.GetNext(pos), i % 2 ? "odd" : "even");
  EXPECT_EQ(pos, nullptr);

  EXPECT_TRUE(from.IsEmpty());
  EXPECT_EQ(from.GetHeadPosition(), nullptr);
  EXPECT_EQ(from.GetBlockCount(), 0);
  from.AddTail("again");  // the emptied list works as a fresh one
  EXPECT_EQ(from.GetCount(), 1);

  // The nodes that came over finish their block before a new one is taken.
  to.AddTail("13th");
  to.AddTail("14th");
  // Fourteen of the twenty nodes in the two adopted blocks are in use; the list's own block size
  // of 3 matters only when the next block is carved.
  EXPECT_EQ(to.GetBlockCount(), 2);
  // Without the early return for the same list, RemoveAll would empty it before anything was taken
  // over.
  to.TakeOver(to);
  EXPECT_EQ(to.GetCount(), 14);
}

TEST(MxList, TakeOverFromAnEmptyListEmptiesAndReleases) {
  CStringList from(10), to(10);
  to.AddTail("held");
  ListPosition pos = to.GetHeadPosition();
  CString held(to.GetNext(pos));
  to.TakeOver(from);
  EXPECT_TRUE(to.IsEmpty());
  EXPECT_EQ(to.GetBlockCount(), 0);
  EXPECT_EQ(held.GetHeader()->nRefCount, 1);
}

TEST(MxTypedList, HoldsTypedPointersAndRemoveAllLeavesTheObjectsAlive) {
  int alive = 0;
  Tracked first(&alive);
  Tracked* second = new Tracked(&alive);
  {
    CTypedPtrList<CObList, Tracked*> list(10);
    list.AddTail(&first);
    list.AddTail(second);
    ListPosition pos = list.GetHeadPosition();
    EXPECT_EQ(list.GetNext(pos), &first);
    EXPECT_EQ(list.GetNext(pos), second);
    EXPECT_EQ(pos, nullptr);
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(alive, 2);
    // Leaves an element in place so that the list's destructor, too, is shown to spare the object.
    list.AddTail(second);
  }
  EXPECT_EQ(alive, 2);
  CObject* base = second;
  delete base;  // through the virtual destructor
  EXPECT_EQ(alive, 1);
}

}  // namespace
