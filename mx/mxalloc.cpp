#include "mx/mxalloc.h"

#include <malloc.h>
#include <pthread.h>

#include <cstdlib>

#include "mx/mxpool.h"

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

// Installed by tests only; production runs never set a hook.
MxAllocHook g_hook = nullptr;
void* g_hookContext = nullptr;

#if VT_MX_USE_POOL
// The small blocks of the foundation heap. Never destroyed: strings of
// static objects are freed after every destructor of this file could have
// run.
MxBlockPool& SmallBlocks() {
  static MxBlockPool* pool = [] {
    auto* made = new MxBlockPool(MxSystemArenaSource());
    pthread_atfork([] { SmallBlocks().LockForFork(); },
                   [] { SmallBlocks().UnlockAfterFork(); },
                   [] { SmallBlocks().UnlockAfterFork(); });
    return made;
  }();
  return *pool;
}
#endif

}  // namespace

void* MxAlloc(size_t bytes) {
  if (g_hook != nullptr && !g_hook(bytes, g_hookContext)) return nullptr;
#if VT_MX_USE_POOL
  // A pool without arenas left still leaves malloc's free chunks.
  if (bytes <= MxBlockPool::kLargestBlock) {
    if (void* block = SmallBlocks().Alloc(bytes)) return block;
  }
#endif
  return std::malloc(bytes);
}

void MxFree(void* block) {
  if (block == nullptr) return;
#if VT_MX_USE_POOL
  if (SmallBlocks().Free(block)) return;
#endif
  std::free(block);
}

void MxReleaseFreeHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

MxAllocHook MxSetAllocHook(MxAllocHook hook, void* context) {
  MxAllocHook previous = g_hook;
  g_hook = hook;
  g_hookContext = context;
  return previous;
}

void* MxGetAllocHookContext() { return g_hookContext; }
