/*
 * Keeps one heap block for reuse and lends it to a single user at a time, guarded by a flag.
 */
#include "device/scratch_buffer.h"

#include <new>

namespace bandrast {

bool BrsScratchBuffer::Init(std::size_t size) {
  capacity_ = size ? size : 1024;
  data_.reset(new (std::nothrow) std::uint8_t[capacity_]);
  inUse_ = false;
  if (!data_) capacity_ = 0;
  return data_ != nullptr;
}

std::uint8_t* BrsScratchBuffer::Acquire(std::size_t size) {
  if (inUse_) return nullptr;
  inUse_ = true;
  if (capacity_ < size || !data_) {
    // Growing replaces the block without copying, so earlier contents are lost; a zero size still
    // gets one byte.
    data_.reset(new (std::nothrow) std::uint8_t[size ? size : 1]);
    capacity_ = data_ ? size : 0;
  }
  return data_.get();
}

bool BrsScratchBuffer::Release() {
  if (!inUse_) return false;
  inUse_ = false;
  return true;
}

void BrsScratchBuffer::Free() {
  data_.reset();
  capacity_ = 0;
  inUse_ = false;
}

}  // namespace bandrast
