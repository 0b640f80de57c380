/*
 * Joins GlobalAlloc with GlobalLock and GlobalUnlock with GlobalFree, so that a movable block
 * keeps one address while it is held.
 */
#include "global_blocks.h"

#include "platform/memory.h"

namespace replaycore::photo {

bool ObtainLocked(std::size_t bytes, bool zero_fill, LockedBlock& out) {
  // Cleared first, so failure leaves both members null.
  out = LockedBlock{};
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | (zero_fill ? GMEM_ZEROINIT : 0), bytes);
  if (!handle) return false;
  void* data = GlobalLock(handle);
  if (!data) {
    GlobalFree(handle);
    return false;
  }
  out.handle = handle;
  out.data = data;
  return true;
}

void ReleaseLocked(HGLOBAL& handle) {
  if (!handle) return;
  GlobalUnlock(handle);
  GlobalFree(handle);
  handle = nullptr;
}

void ReleaseLocked(LockedBlock& block) {
  ReleaseLocked(block.handle);
  block.data = nullptr;
}

}  // namespace replaycore::photo
