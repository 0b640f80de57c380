/*
 * Wraps the global memory calls so that a caller gets a block only once it is both allocated and
 * locked, and each failing step has its own CM_ERR code.
 */
#include "support/blocks.h"

#include <cstdio>

#include "common/inkdither/inkdither.h"
#include "platform/last_error.h"
#include "platform/memory.h"
#include "platform/message_box.h"

namespace inkdither {

DWORD ObtainBlock(std::size_t bytes, bool zero_fill, Block& out) {
  out = Block{};
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | (zero_fill ? GMEM_ZEROINIT : 0), bytes);
  if (!handle) {
    char text[48];
    std::snprintf(text, sizeof text, "size = %lu", static_cast<unsigned long>(bytes));
    MessageBoxA(nullptr, text, "Alloc", MB_OK);
    return CM_ERR_ALLOC;
  }
  void* data = GlobalLock(handle);
  if (!data) {
    GlobalFree(handle);
    return CM_ERR_LOCK;
  }
  out.handle = handle;
  out.data = data;
  return CM_OK;
}

DWORD ReleaseBlock(HGLOBAL& handle) {
  if (!handle) return CM_OK;
  // GlobalUnlock returns zero both on failure and when the last lock is gone, so the last error is
  // cleared first to tell the two apart.
  SetLastError(ERROR_SUCCESS);
  if (!GlobalUnlock(handle) && GetLastError() != ERROR_SUCCESS) return CM_ERR_UNLOCK;
  if (GlobalFree(handle) != nullptr) return CM_ERR_FREE;
  handle = nullptr;
  return CM_OK;
}

void* LockHandle(HGLOBAL handle) { return handle ? GlobalLock(handle) : nullptr; }

void UnlockHandle(HGLOBAL handle) {
  if (handle) GlobalUnlock(handle);
}

}  // namespace inkdither
