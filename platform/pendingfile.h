// The new files that replacements in progress (replacefile.h) have made
// and not yet renamed into place, kept where a signal handler that ends
// the process can still remove them: in storage set aside at start, so
// that neither keeping nor removing a name allocates or locks.
#ifndef VT_PLATFORM_PENDINGFILE_H
#define VT_PLATFORM_PENDINGFILE_H

#include <cstddef>

namespace vtplat {

// Room for this many pending files at once, each name up to
// kPendingPathMax - 1 bytes.
constexpr int kPendingSlots = 8;
constexpr size_t kPendingPathMax = 4096;

// Keeps path (mapped, '/' notation) until ReleasePendingFile. Returns the
// slot, or -1 when the name is too long or every slot is taken; the caller
// must then not create the file. Thread-safe.
int HoldPendingFile(const char* path);

// Forgets the name of slot (from HoldPendingFile; -1 is ignored).
void ReleasePendingFile(int slot);

// Removes (unlink(2)) every file still pending. Async-signal-safe: for a
// handler that ends the process right after. The names stay held.
void RemovePendingFiles();

}  // namespace vtplat

#endif
