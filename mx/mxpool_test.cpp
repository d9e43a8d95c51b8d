#include "mx/mxpool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "mx/mxalloc.h"

namespace {

constexpr size_t kArena = MxBlockPool::kArenaBytes;

// Arenas from the C heap; refuses every map from the n-th on (0: none),
// and counts what is out.
class FakeArenaSource : public MxArenaSource {
 public:
  void* MapArena(size_t bytes) override {
    ++m_maps;
    if (m_failFrom != 0 && m_maps >= m_failFrom) return nullptr;
    void* arena = std::aligned_alloc(bytes, bytes);
    if (arena != nullptr) ++m_live;
    return arena;
  }
  void UnmapArena(void* arena, size_t bytes) override {
    EXPECT_EQ(bytes, kArena);
    std::free(arena);
    --m_live;
  }
  void FailFrom(int n) { m_failFrom = m_maps + n; }
  void FailNone() { m_failFrom = 0; }
  int Live() const { return m_live; }
  int Maps() const { return m_maps; }

 private:
  int m_maps = 0;
  int m_failFrom = 0;
  int m_live = 0;
};

// An arena that is not aligned to its size (a broken source).
class MisalignedArenaSource : public MxArenaSource {
 public:
  void* MapArena(size_t bytes) override {
    m_block = static_cast<char*>(std::aligned_alloc(bytes, 2 * bytes));
    return m_block + 4096;
  }
  void UnmapArena(void* arena, size_t) override {
    EXPECT_EQ(arena, m_block + 4096);
    std::free(m_block);
    m_block = nullptr;
  }
  char* m_block = nullptr;
};

TEST(MxBlockPool, BlocksOfOneSizeLieSideBySideWithoutHeaders) {
  FakeArenaSource source;
  MxBlockPool pool(&source);
  struct Case {
    size_t bytes;
    size_t step;
  } cases[] = {{0, 8},   {1, 8},   {8, 8},     {9, 16},   {26, 32},
               {40, 40}, {47, 48}, {248, 248}, {256, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    char* first = static_cast<char*>(pool.Alloc(c.bytes));
    char* second = static_cast<char*>(pool.Alloc(c.bytes));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second - first, static_cast<ptrdiff_t>(c.step));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % MxBlockPool::kGrain, 0u);
    EXPECT_EQ(pool.BlockSize(first), c.step);
  }
  EXPECT_EQ(pool.Alloc(257), nullptr);
}

TEST(MxBlockPool, EveryByteOfEveryBlockIsItsOwn) {
  FakeArenaSource source;
  MxBlockPool pool(&source);
  // More than one slab of some sizes and more than one arena in all.
  std::vector<std::pair<unsigned char*, size_t>> blocks;
  for (int round = 0; round < 40; ++round) {
    for (size_t bytes = 1; bytes <= MxBlockPool::kLargestBlock; bytes += 7) {
      auto* block = static_cast<unsigned char*>(pool.Alloc(bytes));
      ASSERT_NE(block, nullptr);
      std::memset(block, static_cast<int>(blocks.size() & 0xFF), bytes);
      blocks.emplace_back(block, bytes);
    }
  }
  EXPECT_GT(source.Maps(), 1);
  for (size_t i = 0; i < blocks.size(); ++i) {
    for (size_t b = 0; b < blocks[i].second; ++b) {
      ASSERT_EQ(blocks[i].first[b], i & 0xFF) << "block " << i << " byte " << b;
    }
  }
}

TEST(MxBlockPool, FreedBlockServesTheNextRequestOfItsSizeOnly) {
  FakeArenaSource source;
  MxBlockPool pool(&source);
  void* a = pool.Alloc(30);
  void* b = pool.Alloc(30);
  EXPECT_TRUE(pool.Free(a));
  void* other = pool.Alloc(20);
  EXPECT_NE(other, a);
  EXPECT_EQ(pool.Alloc(25), a);  // 25 and 30 are one size of 32
  EXPECT_TRUE(pool.Free(b));
  EXPECT_TRUE(pool.Free(a));
  EXPECT_EQ(pool.Alloc(32), a);
  EXPECT_EQ(pool.Alloc(32), b);
}

TEST(MxBlockPool, ForeignAddressesAreNotTaken) {
  FakeArenaSource source;
  MxBlockPool pool(&source);
  int onStack = 0;
  void* fromMalloc = std::malloc(16);
  EXPECT_FALSE(pool.Free(nullptr));
  EXPECT_FALSE(pool.Free(fromMalloc));  // before any arena exists
  void* own = pool.Alloc(16);
  ASSERT_NE(own, nullptr);
  EXPECT_FALSE(pool.Free(fromMalloc));
  EXPECT_FALSE(pool.Free(&onStack));
  EXPECT_EQ(pool.BlockSize(fromMalloc), 0u);
  // Another pool's block is not this one's.
  MxBlockPool second(&source);
  void* theirs = second.Alloc(16);
  EXPECT_FALSE(pool.Free(theirs));
  EXPECT_TRUE(second.Free(theirs));
  EXPECT_TRUE(pool.Free(own));
  std::free(fromMalloc);
}

TEST(MxBlockPool, NoArenaGivesNullAndLaterRequestsRecover) {
  FakeArenaSource source;
  MxBlockPool pool(&source);
  source.FailFrom(1);
  EXPECT_EQ(pool.Alloc(24), nullptr);
  source.FailNone();
  char* block = static_cast<char*>(pool.Alloc(24));
  ASSERT_NE(block, nullptr);
  std::strcpy(block, "kept");
  // Fill the arena, then let the next one fail: what was had stays good
  // and freed blocks still serve.
  std::vector<void*> big;
  source.FailFrom(1);
  for (;;) {
    void* b = pool.Alloc(256);
    if (b == nullptr) break;
    big.push_back(b);
  }
  EXPECT_GT(big.size(), kArena / 256 / 2);
  EXPECT_LE(big.size(), kArena / 256);
  EXPECT_STREQ(block, "kept");
  EXPECT_TRUE(pool.Free(big.back()));
  EXPECT_EQ(pool.Alloc(256), big.back());
  EXPECT_EQ(source.Live(), 1);
}

TEST(MxBlockPool, MisalignedArenaIsGivenBack) {
  MisalignedArenaSource source;
  MxBlockPool pool(&source);
  EXPECT_EQ(pool.Alloc(8), nullptr);
  EXPECT_EQ(source.m_block, nullptr);
}

TEST(MxBlockPool, DestructionGivesEveryArenaBack) {
  FakeArenaSource source;
  {
    MxBlockPool pool(&source);
    for (int i = 0; i < 20000; ++i) ASSERT_NE(pool.Alloc(200), nullptr);
    EXPECT_GE(source.Live(), 4);
  }
  EXPECT_EQ(source.Live(), 0);
}

TEST(MxBlockPool, ThreadsShareOnePoolWithoutLosingABlock) {
  FakeArenaSource source;
  MxBlockPool pool(&source);
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::vector<std::set<void*>> kept(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&pool, &kept, t] {
      std::vector<uint64_t*> live;
      for (int i = 0; i < kRounds; ++i) {
        auto* b = static_cast<uint64_t*>(pool.Alloc(8 * (1 + i % 4)));
        if (b == nullptr) return;
        *b = static_cast<uint64_t>(t) << 32 | static_cast<uint64_t>(i);
        live.push_back(b);
        if (i % 3 == 0) {
          uint64_t* back = live[live.size() / 2];
          live.erase(live.begin() + static_cast<ptrdiff_t>(live.size() / 2));
          if (*back >> 32 != static_cast<uint64_t>(t)) return;
          pool.Free(back);
        }
      }
      for (uint64_t* b : live) {
        if (*b >> 32 == static_cast<uint64_t>(t)) kept[t].insert(b);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  std::set<void*> all;
  size_t total = 0;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread kept two thirds of its blocks, every one still its own.
    EXPECT_EQ(kept[t].size(), kRounds - (kRounds + 2) / 3) << t;
    total += kept[t].size();
    all.insert(kept[t].begin(), kept[t].end());
  }
  EXPECT_EQ(all.size(), total);
}

// A block given back twice, or an address inside a block, would later be
// handed to two owners at once: with assertions on, Free stops there.
TEST(MxBlockPoolDeathTest, DoubleFreeAndInteriorPointerEndTheProcess) {
#ifdef NDEBUG
  GTEST_SKIP() << "the checks are built with assertions only";
#else
  FakeArenaSource source;
  MxBlockPool pool(&source);
  char* a = static_cast<char*>(pool.Alloc(24));
  char* b = static_cast<char*>(pool.Alloc(24));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(pool.Free(a));
  EXPECT_DEATH(pool.Free(a), "not handed out");
  EXPECT_DEATH(pool.Free(b + 3), "starts no block");
  EXPECT_DEATH(pool.Free(b + 8), "starts no block");
  // Never handed out: the rest of the slab past the last block.
  EXPECT_DEATH(pool.Free(b + 24), "not handed out");
  // The checks refuse nothing that is right.
  EXPECT_TRUE(pool.Free(b));
  EXPECT_EQ(pool.Alloc(24), b);
  EXPECT_EQ(pool.Alloc(24), a);
#endif
}

// Whether the foundation heap should hold its small blocks in the pool:
// always, except under AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define VT_MX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT_MX_TEST_ASAN 1
#endif
#endif
#ifdef VT_MX_TEST_ASAN
constexpr bool kPoolInUse = false;
#else
constexpr bool kPoolInUse = true;
#endif

TEST(MxHeap, SmallBlocksComeFromThePoolAndLargeOnesDoNot) {
  for (size_t bytes : {size_t{1}, size_t{16}, size_t{100}, size_t{256}}) {
    void* block = MxAlloc(bytes);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(kPoolInUse, MxInPool(block)) << bytes << " bytes";
    MxFree(block);
  }
  void* large = MxAlloc(257);
  ASSERT_NE(large, nullptr);
  EXPECT_FALSE(MxInPool(large));
  MxFree(large);
  int onStack = 0;
  EXPECT_FALSE(MxInPool(&onStack));
  EXPECT_FALSE(MxInPool(nullptr));
}

// The foundation heap puts its small blocks in the pool and the rest in
// malloc, and takes both back through one call.
TEST(MxHeap, SmallAndLargeBlocksComeAndGoThroughOneCall) {
  std::vector<void*> blocks;
  for (size_t bytes :
       {size_t{1}, size_t{26}, size_t{256}, size_t{257}, size_t{100000}}) {
    auto* block = static_cast<char*>(MxAlloc(bytes));
    ASSERT_NE(block, nullptr);
    std::memset(block, 'x', bytes);
    blocks.push_back(block);
  }
  for (void* block : blocks) MxFree(block);
  MxFree(nullptr);
}

}  // namespace
