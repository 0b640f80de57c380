// A reusable heap block owned by a device. It grows on demand and is taken by
// one user at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace bandrast {

class BrsScratchBuffer {
 public:
  // Allocates the first block (1024 bytes when size is 0); false when that fails.
  bool Init(std::size_t size);
  // The block, grown to at least size bytes and marked in use; nullptr when it
  // is already in use or a larger block cannot be allocated.
  std::uint8_t* Acquire(std::size_t size);
  // Clears the in-use mark; false when it was not set.
  bool Release();
  void Free();

  std::size_t capacity() const { return capacity_; }
  bool in_use() const { return inUse_; }

 private:
  std::size_t capacity_ = 0;
  std::unique_ptr<std::uint8_t[]> data_;
  bool inUse_ = false;
};

}  // namespace bandrast
