// The heap of the foundation classes. Every block of CString and of the
// list allocator comes from here, so that tests can make the k-th
// allocation fail.
#ifndef VT_MX_MXALLOC_H
#define VT_MX_MXALLOC_H

#include <cstddef>

// Returns the block, or null when no memory could be had (or the hook
// refused). Never throws.
void* MxAlloc(size_t bytes);
void MxFree(void* block);

// A hook decides, before each allocation, whether it fails: it returns
// true to let the allocation go on, false to make it fail. Null removes
// the hook. Returns the previous hook. Tests only.
typedef bool (*MxAllocHook)(size_t bytes, void* context);
MxAllocHook MxSetAllocHook(MxAllocHook hook, void* context);
// The context given with the installed hook (null without one).
void* MxGetAllocHookContext();

#endif
