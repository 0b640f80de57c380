// Movable memory blocks as the library keeps them: obtained, locked for as
// long as they are in use, unlocked and freed by the delete paths.
#pragma once

#include <cstddef>

#include "platform/win_types.h"

namespace inkdither {

struct Block {
  HGLOBAL handle = nullptr;
  void* data = nullptr;
};

// Obtains and locks a block of bytes (zero-filled when asked). A block that
// cannot be obtained shows the "size = %lu" / "Alloc" box and answers 0x101;
// one that cannot be locked is freed again and answers 0x102.
DWORD ObtainBlock(std::size_t bytes, bool zero_fill, Block& out);

// Unlocks and frees a block obtained by ObtainBlock and clears the handle:
// 0, 0x103 when it cannot be unlocked or 0x104 when it cannot be freed.
DWORD ReleaseBlock(HGLOBAL& handle);

// Locks a handle that the caller passed back to us, or null.
void* LockHandle(HGLOBAL handle);
void UnlockHandle(HGLOBAL handle);

}  // namespace inkdither
