// MxBlockPool: the foundation heap's small blocks, packed by size.
//
// A large run keeps half a dozen small blocks per node until it ends: the
// identifier, the record, three attributes, the report line. malloc gives
// each one a chunk with an 8-byte header, rounded up to 16 bytes and never
// below 32, which adds about a third to the run's heap. The pool serves
// blocks of up to kLargestBlock bytes from slabs that each hold blocks of
// one size, in steps of kGrain bytes and without any header: a block's size
// is its slab's.
//
// Slabs are carved from arenas of kArenaBytes, aligned to their own size,
// that an MxArenaSource maps (mmap in production, a fake in tests). A freed
// block goes onto the free list of its size and serves the next request of
// that size; the memory goes back to the source only when the pool is
// destroyed. One lock guards the pool, so blocks may be taken and given
// back on any thread. It is a spin lock: it is held for a few dozen
// instructions, and an uncontended pthread mutex would cost as much again
// as the rest of an allocation.
//
// Under Valgrind each block is announced to memcheck as a heap block, so
// its leak and access checks see pool blocks as they see malloc's.
#ifndef VT_MX_MXPOOL_H
#define VT_MX_MXPOOL_H

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <mutex>

// Where the pool's arenas come from.
class MxArenaSource {
 public:
  virtual ~MxArenaSource() = default;
  // Returns `bytes` of readable, writable memory aligned to `bytes` (a
  // power of two), or null when none can be had. Never throws.
  virtual void* MapArena(size_t bytes) = 0;
  // Gives back an arena that MapArena returned, with the same size.
  virtual void UnmapArena(void* arena, size_t bytes) = 0;
};

// Anonymous private mappings; stateless, one for the whole process, never
// destroyed.
MxArenaSource* MxSystemArenaSource();

class MxBlockPool {
 public:
  static constexpr size_t kGrain = 8;
  static constexpr size_t kLargestBlock = 256;
  static constexpr size_t kSlabBytes = size_t{64} << 10;
  static constexpr size_t kArenaBytes = size_t{1} << 20;

  // The source must outlive the pool.
  explicit MxBlockPool(MxArenaSource* source);
  // Gives every arena back; blocks still out become invalid.
  ~MxBlockPool();
  MxBlockPool(const MxBlockPool&) = delete;
  MxBlockPool& operator=(const MxBlockPool&) = delete;

  // A block of at least `bytes` bytes (1 to kLargestBlock; 0 counts as 1),
  // aligned to kGrain. Null when a new arena was needed and the source had
  // none (or it lies where the pool cannot keep track of it). Never throws.
  void* Alloc(size_t bytes);
  // True when the block is one of this pool's, which then takes it back;
  // false, doing nothing, for null and for any other address. With
  // assertions on (no NDEBUG), an address inside the pool's arenas that
  // is no block handed out (given back already, or inside a block) ends
  // the process with a message on standard error.
  bool Free(void* block);
  // The usable size of one of this pool's blocks; 0 for any other address.
  size_t BlockSize(const void* block) const;

  // Taken before fork(2) and released after it in both processes, so that
  // the child never inherits the pool locked by a thread it does not have.
  void LockForFork() const { m_lock.lock(); }
  void UnlockAfterFork() const { m_lock.unlock(); }

 private:
  static constexpr size_t kClasses = kLargestBlock / kGrain;
  struct SizeClass {
    void* freeList = nullptr;  // freed blocks, linked through their first word
    char* next = nullptr;      // the unused rest of this size's newest slab
    char* end = nullptr;
  };
  struct Slab;

  // The slab a block of this pool lies in (its 64 KiB-aligned start).
  static Slab* SlabOf(const void* block);
  // Which map covers the 1 MiB unit of address (kMaps or more: none can).
  static size_t MapIndex(const void* address);
  // The word of the maps that holds the bit of address's unit, and that
  // bit in mask; null where no map covers the address yet.
  uint64_t* MapWord(const void* address, uint64_t* mask) const;
  bool Owns(const void* block) const;
  // With assertions on: the bit of a block in its slab's map of the blocks
  // that are out (mask receives it), and the check of a block to be freed.
  static uint8_t* OutBit(const void* block, uint8_t* mask);
  static void CheckFree(const void* block);
  // A fresh slab for size class c; false when no arena could be had.
  bool NewSlab(size_t c);
  bool NewArena();

  MxArenaSource* m_source;
  // Under a Valgrind tool that tracks heap blocks: tell it of every block
  // taken and given back (a request costs about ten instructions, so
  // outside such a tool none is made).
  const bool m_announce;
  class SpinLock {
   public:
    void lock();
    void unlock() { m_locked.store(false, std::memory_order_release); }

   private:
    std::atomic<bool> m_locked{false};
  };
  mutable SpinLock m_lock;
  SizeClass m_classes[kClasses];
  char* m_slabNext = nullptr;  // the unused slabs of the newest arena
  char* m_slabEnd = nullptr;
  void* m_arenas = nullptr;  // every arena, linked through its first slab
  // Which 1 MiB units of the address space are arenas of this pool: one
  // bitmap of kUnitsPerMap units per kUnitsPerMap * 1 MiB of addresses,
  // allocated when the first arena there arrives.
  static constexpr unsigned kAddressBits = 47;
  static constexpr unsigned kUnitBits = 20;
  static constexpr size_t kUnitsPerMap = 4096;
  static constexpr size_t kMaps = (size_t{1} << (kAddressBits - kUnitBits)) /
                                  kUnitsPerMap;
  uint64_t** m_maps = nullptr;  // calloc'd, so untouched pages stay unmapped
};

#endif  // VT_MX_MXPOOL_H
