#include "mx/mxalloc.h"

#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>

#include "mx/mxpool.h"
#include "mx/mxruncontext.h"

// AddressSanitizer checks every block only when malloc hands it out, so
// that build leaves the pool out.
#if defined(__SANITIZE_ADDRESS__)
#define VT_MX_USE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT_MX_USE_POOL 0
#endif
#endif
#ifndef VT_MX_USE_POOL
#define VT_MX_USE_POOL 1
#endif

namespace {

#if VT_MX_USE_POOL
// The pool is made at the first allocation, and fork(2) may come at any
// moment, that one included: the fork handlers therefore take the lock
// under which the pool is made (so a child never inherits it half made or
// its maker's lock held) and then the pool's own lock. They are registered
// once, at static initialisation, before any thread of the process can
// exist; the first allocation registers them instead if it comes earlier,
// from another file's static initialiser.
pthread_mutex_t g_makeLock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<MxBlockPool*> g_pool{nullptr};
bool g_forkHandlers = false;  // under g_makeLock

void LockForFork() {
  pthread_mutex_lock(&g_makeLock);
  if (MxBlockPool* pool = g_pool.load(std::memory_order_acquire)) {
    pool->LockForFork();
  }
}

void UnlockAfterFork() {
  if (MxBlockPool* pool = g_pool.load(std::memory_order_acquire)) {
    pool->UnlockAfterFork();
  }
  pthread_mutex_unlock(&g_makeLock);
}

// Under g_makeLock.
void RegisterForkHandlers() {
  if (g_forkHandlers) return;
  g_forkHandlers = pthread_atfork(LockForFork, UnlockAfterFork,
                                  UnlockAfterFork) == 0;
}

const bool g_forkHandlersAtStart = [] {
  pthread_mutex_lock(&g_makeLock);
  RegisterForkHandlers();
  pthread_mutex_unlock(&g_makeLock);
  return true;
}();

// The small blocks of the foundation heap. Never destroyed: strings of
// static objects are freed after every destructor of this file could have
// run.
__attribute__((noinline)) MxBlockPool& MakeSmallBlocks() {
  pthread_mutex_lock(&g_makeLock);
  RegisterForkHandlers();
  MxBlockPool* pool = g_pool.load(std::memory_order_relaxed);
  if (pool == nullptr) {
    pool = new MxBlockPool(MxSystemArenaSource());
    g_pool.store(pool, std::memory_order_release);
  }
  pthread_mutex_unlock(&g_makeLock);
  return *pool;
}

// Every allocation and free asks: the made pool is one load, inline.
inline MxBlockPool& SmallBlocks() {
  MxBlockPool* pool = g_pool.load(std::memory_order_acquire);
  return pool != nullptr ? *pool : MakeSmallBlocks();
}
#endif

}  // namespace

void* MxAlloc(size_t bytes) {
  MxHeapObserver* observer = MxCurrentHeapObserver();
  if (observer != nullptr && !observer->OnAlloc(bytes)) return nullptr;
  void* block = nullptr;
#if VT_MX_USE_POOL
  // A pool without arenas left still leaves malloc's free chunks.
  if (bytes <= MxBlockPool::kLargestBlock) block = SmallBlocks().Alloc(bytes);
#endif
  if (block == nullptr) block = std::malloc(bytes);
  if (observer != nullptr && block != nullptr) {
    observer->OnAllocated(block, bytes);
  }
  return block;
}

void MxFree(void* block) {
  if (block == nullptr) return;
  MxHeapObserver* observer = MxCurrentHeapObserver();
  if (observer != nullptr) observer->OnFree(block);
#if VT_MX_USE_POOL
  if (SmallBlocks().Free(block)) return;
#endif
  std::free(block);
}

bool MxInPool(const void* block) {
#if VT_MX_USE_POOL
  return block != nullptr && SmallBlocks().BlockSize(block) != 0;
#else
  (void)block;
  return false;
#endif
}

void MxReleaseFreeHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}
