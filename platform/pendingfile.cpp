#include "platform/pendingfile.h"

#include <atomic>
#include <cassert>
#include <cstring>

#include <unistd.h>

namespace vtplat {

namespace {

enum SlotState : int { kFree = 0, kFilling = 1, kHeld = 2 };

struct Slot {
  std::atomic<int> state;
  char path[kPendingPathMax];
};

// Zero-initialised static storage: every slot starts free, and nothing has
// to be built before the first signal can arrive.
Slot g_slots[kPendingSlots];

static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may only look at lock-free atomics");

}  // namespace

int HoldPendingFile(const char* path) {
  size_t len = std::strlen(path);
  if (len >= kPendingPathMax) return -1;
  for (int i = 0; i < kPendingSlots; ++i) {
    int expected = kFree;
    // The exchange gives the slot to one thread, and kFilling keeps RemovePendingFiles off a
    // half-copied path.
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_slots[i].path, path, len + 1);
    // Stored after the copy, so a reader that sees kHeld also sees the whole name.
    g_slots[i].state.store(kHeld, std::memory_order_release);
    return i;
  }
  return -1;
}

void ReleasePendingFile(int slot) {
  if (slot < 0 || slot >= kPendingSlots) return;
  // Only a name this process holds is given back; freeing another's would
  // let the cancel handler miss a file it must remove.
  assert(g_slots[slot].state.load() == kHeld);
  g_slots[slot].state.store(kFree, std::memory_order_release);
}

void RemovePendingFiles() {
  for (Slot& s : g_slots) {
    if (s.state.load(std::memory_order_acquire) == kHeld) ::unlink(s.path);
  }
}

}  // namespace vtplat
