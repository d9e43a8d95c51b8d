#include "mx/mxpool.h"

#include <sched.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define VT_MX_MEMCHECK 1
#endif
#endif

#ifndef VT_MX_MEMCHECK
#define VALGRIND_MALLOCLIKE_BLOCK(addr, size, redzone, zeroed) ((void)0)
#define VALGRIND_FREELIKE_BLOCK(addr, redzone) ((void)0)
#define VALGRIND_MAKE_MEM_NOACCESS(addr, size) ((void)0)
#define VALGRIND_MAKE_MEM_UNDEFINED(addr, size) ((void)0)
#define VALGRIND_MAKE_MEM_DEFINED(addr, size) ((void)0)
#define RUNNING_ON_VALGRIND 0
#endif

namespace {

class MmapArenaSource : public MxArenaSource {
 public:
  // mmap promises page alignment only: map twice the size and give back
  // what lies outside the aligned middle.
  void* MapArena(size_t bytes) override {
    void* mapped = mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<uintptr_t>(mapped);
    uintptr_t aligned = (start + bytes - 1) & ~(uintptr_t{bytes} - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    uintptr_t tail = start + 2 * bytes - (aligned + bytes);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    return reinterpret_cast<void*>(aligned);
  }
  void UnmapArena(void* arena, size_t bytes) override { munmap(arena, bytes); }
};

// Whether a Valgrind tool that keeps track of heap blocks runs the
// process. Those tools (memcheck, helgrind, drd, massif, dhat) replace
// malloc and preload a library of their own for it; the others (callgrind,
// cachegrind) would only pay for the requests, some 300 instructions a
// node of the roster. Without the preload list nothing is known: announce.
bool HeapToolRuns() {
  if (RUNNING_ON_VALGRIND == 0) return false;
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr) return true;
  static const char kPreload[] = "vgpreload_";
  static const char kCore[] = "vgpreload_core";
  for (const char* p = std::strstr(preload, kPreload); p != nullptr;
       p = std::strstr(p + 1, kPreload)) {
    if (std::strncmp(p, kCore, sizeof(kCore) - 1) != 0) return true;
  }
  return false;
}

}  // namespace

MxArenaSource* MxSystemArenaSource() {
  static MmapArenaSource* source = new MmapArenaSource;
  return source;
}

// The first bytes of every slab. Blocks follow at kSlabHeader, so a block
// of a size that is a multiple of 16 is aligned to 16.
struct MxBlockPool::Slab {
  uint32_t blockSize;
  void* nextArena;  // in an arena's first slab: the pool's previous arena
};

namespace {

constexpr size_t kSlabHeader = 16;
static_assert(kSlabHeader >= sizeof(uint32_t) + sizeof(void*) &&
                  kSlabHeader % 16 == 0,
              "the slab header holds the block size and the arena link");

// With assertions on, every slab ends in a bitmap of its blocks that are
// out, one bit a block, so that Free can refuse a block given back twice
// or an address inside a block: either would otherwise hand one block to
// two owners later. Blocks keep their places; a slab only holds a few
// fewer of them.
#ifdef NDEBUG
constexpr bool kCheckFrees = false;
#else
constexpr bool kCheckFrees = true;
#endif
constexpr size_t kOutMapBytes =
    kCheckFrees ? (MxBlockPool::kSlabBytes / MxBlockPool::kGrain + 7) / 8 : 0;

[[noreturn]] void RefuseFree(const char* what, const void* block) {
  std::fprintf(stderr, "MxBlockPool: %s %p\n", what, block);
  std::abort();
}

}  // namespace

// The bit of a block in its slab's map of blocks that are out.
uint8_t* MxBlockPool::OutBit(const void* block, uint8_t* mask) {
  Slab* slab = SlabOf(block);
  size_t index = (static_cast<const char*>(block) -
                  reinterpret_cast<const char*>(slab) - kSlabHeader) /
                 slab->blockSize;
  *mask = static_cast<uint8_t>(1u << (index % 8));
  return reinterpret_cast<uint8_t*>(slab) + kSlabBytes - kOutMapBytes +
         index / 8;
}

void MxBlockPool::CheckFree(const void* block) {
  const Slab* slab = SlabOf(block);
  size_t offset = static_cast<size_t>(static_cast<const char*>(block) -
                                      reinterpret_cast<const char*>(slab));
  if (offset < kSlabHeader || (offset - kSlabHeader) % slab->blockSize != 0 ||
      offset + slab->blockSize > kSlabBytes - kOutMapBytes) {
    RefuseFree("free of an address that starts no block:", block);
  }
  uint8_t mask = 0;
  uint8_t* bit = OutBit(block, &mask);
  if ((*bit & mask) == 0)
    RefuseFree("free of a block not handed out (freed twice?):", block);
  *bit = static_cast<uint8_t>(*bit & ~mask);
}

inline MxBlockPool::Slab* MxBlockPool::SlabOf(const void* block) {
  return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(block) &
                                 ~(uintptr_t{kSlabBytes} - 1));
}

size_t MxBlockPool::MapIndex(const void* address) {
  return (reinterpret_cast<uintptr_t>(address) >> kUnitBits) / kUnitsPerMap;
}

// On the path of every free: kept inline.
inline uint64_t* MxBlockPool::MapWord(const void* address,
                                      uint64_t* mask) const {
  uintptr_t unit = reinterpret_cast<uintptr_t>(address) >> kUnitBits;
  size_t map = unit / kUnitsPerMap;
  if (map >= kMaps || m_maps == nullptr || m_maps[map] == nullptr) {
    return nullptr;
  }
  *mask = uint64_t{1} << (unit % 64);
  return &m_maps[map][(unit % kUnitsPerMap) / 64];
}

MxBlockPool::MxBlockPool(MxArenaSource* source)
    : m_source(source), m_announce(HeapToolRuns()) {}

void MxBlockPool::SpinLock::lock() {
  for (int spins = 0; m_locked.exchange(true, std::memory_order_acquire);) {
    // The holder may have been preempted: after a while give it the CPU.
    while (m_locked.load(std::memory_order_relaxed)) {
      if (++spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      } else {
        sched_yield();
      }
    }
  }
}

MxBlockPool::~MxBlockPool() {
  void* arena = m_arenas;
  while (arena != nullptr) {
    void* next = SlabOf(arena)->nextArena;
    m_source->UnmapArena(arena, kArenaBytes);
    arena = next;
  }
  if (m_maps != nullptr) {
    for (size_t i = 0; i < kMaps; ++i) std::free(m_maps[i]);
    std::free(m_maps);
  }
}

void* MxBlockPool::Alloc(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes > kLargestBlock) return nullptr;
  size_t c = (bytes - 1) / kGrain;
  size_t size = (c + 1) * kGrain;
  std::lock_guard<SpinLock> hold(m_lock);
  SizeClass& sc = m_classes[c];
  void* block = sc.freeList;
  if (block != nullptr) {
    if (m_announce) VALGRIND_MAKE_MEM_DEFINED(block, sizeof(void*));
    std::memcpy(&sc.freeList, block, sizeof(void*));
  } else {
    if (sc.end - sc.next < static_cast<ptrdiff_t>(size) && !NewSlab(c)) {
      return nullptr;
    }
    block = sc.next;
    sc.next += size;
  }
  if (kCheckFrees) {
    uint8_t mask = 0;
    uint8_t* bit = OutBit(block, &mask);
    *bit = static_cast<uint8_t>(*bit | mask);
  }
  if (m_announce) VALGRIND_MALLOCLIKE_BLOCK(block, bytes, 0, 0);
  return block;
}

bool MxBlockPool::Free(void* block) {
  if (block == nullptr) return false;
  std::lock_guard<SpinLock> hold(m_lock);
  if (!Owns(block)) return false;
  if (kCheckFrees) CheckFree(block);
  SizeClass& sc = m_classes[SlabOf(block)->blockSize / kGrain - 1];
  if (m_announce) {
    VALGRIND_FREELIKE_BLOCK(block, 0);
    VALGRIND_MAKE_MEM_UNDEFINED(block, sizeof(void*));
  }
  std::memcpy(block, &sc.freeList, sizeof(void*));
  if (m_announce) VALGRIND_MAKE_MEM_NOACCESS(block, sizeof(void*));
  sc.freeList = block;
  return true;
}

size_t MxBlockPool::BlockSize(const void* block) const {
  std::lock_guard<SpinLock> hold(m_lock);
  if (block == nullptr || !Owns(block)) return 0;
  return SlabOf(block)->blockSize;
}

bool MxBlockPool::Owns(const void* block) const {
  uint64_t mask = 0;
  const uint64_t* word = MapWord(block, &mask);
  return word != nullptr && (*word & mask) != 0;
}

bool MxBlockPool::NewSlab(size_t c) {
  if (m_slabNext == m_slabEnd && !NewArena()) return false;
  auto* slab = reinterpret_cast<Slab*>(m_slabNext);
  m_slabNext += kSlabBytes;
  slab->blockSize = static_cast<uint32_t>((c + 1) * kGrain);
  // The rest of a slab that a size can no longer use is dropped: at most
  // one block's worth, once per slab.
  SizeClass& sc = m_classes[c];
  sc.next = reinterpret_cast<char*>(slab) + kSlabHeader;
  sc.end = reinterpret_cast<char*>(slab) + kSlabBytes - kOutMapBytes;
  if (kCheckFrees) std::memset(sc.end, 0, kOutMapBytes);
  if (m_announce) VALGRIND_MAKE_MEM_NOACCESS(sc.next, sc.end - sc.next);
  return true;
}

bool MxBlockPool::NewArena() {
  static_assert(size_t{1} << kUnitBits == kArenaBytes, "one map bit per arena");
  if (m_maps == nullptr) {
    m_maps = static_cast<uint64_t**>(std::calloc(kMaps, sizeof(uint64_t*)));
    if (m_maps == nullptr) return false;
  }
  void* arena = m_source->MapArena(kArenaBytes);
  if (arena == nullptr) return false;
  size_t map = MapIndex(arena);
  if (map >= kMaps ||
      (reinterpret_cast<uintptr_t>(arena) & (kArenaBytes - 1)) != 0) {
    m_source->UnmapArena(arena, kArenaBytes);
    return false;
  }
  if (m_maps[map] == nullptr) {
    m_maps[map] = static_cast<uint64_t*>(
        std::calloc(kUnitsPerMap / 64, sizeof(uint64_t)));
    if (m_maps[map] == nullptr) {
      m_source->UnmapArena(arena, kArenaBytes);
      return false;
    }
  }
  uint64_t mask = 0;
  uint64_t* word = MapWord(arena, &mask);
  *word |= mask;
  SlabOf(arena)->nextArena = m_arenas;
  m_arenas = arena;
  m_slabNext = static_cast<char*>(arena);
  m_slabEnd = m_slabNext + kArenaBytes;
  return true;
}
