// The heap of the foundation classes. Every block of CString and of the
// list allocator comes from here, so that tests can make the k-th
// allocation fail and count the blocks a run keeps.
#ifndef VT_MX_MXALLOC_H
#define VT_MX_MXALLOC_H

#include <cstddef>

// Returns the block, or null when no memory could be had (or the heap
// observer refused). Never throws. Blocks of up to 256 bytes come from a pool of
// same-sized blocks (mxpool.h) and are aligned to 8 bytes only; larger ones
// come from malloc. Any thread may allocate and free.
void* MxAlloc(size_t bytes);
// Takes back a block of MxAlloc; null does nothing.
void MxFree(void* block);
// Whether block is one of the pool's small blocks: false for null, for
// malloc's blocks and in builds that leave the pool out (AddressSanitizer).
bool MxInPool(const void* block);

// Gives the pages of malloc's free chunks back to the system. The pool does
// not reuse what malloc has free, so a large passing answer (the ORB's, say)
// would otherwise stay in the process's memory until it ends. Takes time in
// proportion to malloc's free chunks; call it after such an answer, not
// per block.
void MxReleaseFreeHeap();

// Watches the foundation heap: asked before every allocation, which it may
// fail, and told of every block handed out and given back. Tests and
// benchmarks only, through the run context they bind (mxruncontext.h);
// programs have none. Called on the allocating or freeing thread, which
// may be any thread.
class MxHeapObserver {
 public:
  virtual ~MxHeapObserver() = default;
  // Before an allocation of bytes: true lets it go on, false makes MxAlloc
  // return null.
  virtual bool OnAlloc(size_t bytes) = 0;
  // The block an allocation that went on returned (never null).
  virtual void OnAllocated(void* block, size_t bytes) = 0;
  // A non-null block that MxFree is about to take back.
  virtual void OnFree(void* block) = 0;
};

#endif
