// The heap of the foundation classes. Every block of CString and of the
// list allocator comes from here, so that tests can make the k-th
// allocation fail.
#ifndef VT_MX_MXALLOC_H
#define VT_MX_MXALLOC_H

#include <cstddef>

// Returns the block, or null when no memory could be had (or the hook
// refused). Never throws. Blocks of up to 256 bytes come from a pool of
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

// A hook decides, before each allocation, whether it fails: it returns
// true to let the allocation go on, false to make it fail. Null removes
// the hook. Returns the previous hook. Tests only.
typedef bool (*MxAllocHook)(size_t bytes, void* context);
MxAllocHook MxSetAllocHook(MxAllocHook hook, void* context);
// The context given with the installed hook (null without one).
void* MxGetAllocHookContext();

#endif
