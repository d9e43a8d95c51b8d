// The one allocation step of the foundation classes that throws.
#ifndef VT_MX_MXTHROW_H
#define VT_MX_MXTHROW_H

#include <cstddef>

// A block of bytes from MxAlloc. Throws CVtMemoryException(bytes, file,
// line) when there is none.
void* MxAllocOrThrow(size_t bytes, const char* file, int line);

#endif
