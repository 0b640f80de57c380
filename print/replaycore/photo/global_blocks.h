// The engine's memory: movable global blocks, locked while in use.
#pragma once

#include <cstddef>

#include "platform/win_types.h"

namespace replaycore::photo {

// A locked block and its handle; both null when absent.
struct LockedBlock {
  HGLOBAL handle = nullptr;
  void* data = nullptr;
};

// Allocates and locks a block (zero-filled when asked); a block that cannot
// be locked is freed again. False when either fails.
bool ObtainLocked(std::size_t bytes, bool zero_fill, LockedBlock& out);
// Unlocks and frees the block and clears it; nothing when it is absent.
void ReleaseLocked(LockedBlock& block);
void ReleaseLocked(HGLOBAL& handle);

// A temporary block of one call, released on every return.
class ScopedBlock {
 public:
  ScopedBlock() = default;
  ~ScopedBlock() { ReleaseLocked(block_); }
  ScopedBlock(const ScopedBlock&) = delete;
  ScopedBlock& operator=(const ScopedBlock&) = delete;
  bool Obtain(std::size_t bytes, bool zero_fill) { return ObtainLocked(bytes, zero_fill, block_); }
  void* data() const { return block_.data; }

 private:
  LockedBlock block_;
};

}  // namespace replaycore::photo
