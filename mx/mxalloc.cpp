#include "mx/mxalloc.h"

#include <cstdlib>

namespace {

// Installed by tests only; production runs never set a hook.
MxAllocHook g_hook = nullptr;
void* g_hookContext = nullptr;

}  // namespace

void* MxAlloc(size_t bytes) {
  if (g_hook != nullptr && !g_hook(bytes, g_hookContext)) return nullptr;
  return std::malloc(bytes);
}

void MxFree(void* block) { std::free(block); }

MxAllocHook MxSetAllocHook(MxAllocHook hook, void* context) {
  MxAllocHook previous = g_hook;
  g_hook = hook;
  g_hookContext = context;
  return previous;
}

void* MxGetAllocHookContext() { return g_hookContext; }
