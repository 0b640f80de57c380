// The router's shared data-buffer area "KLRR_DATABUFFER_AREA" of ShareBuffers
// blocks, under the machine-wide mutex "DATABUFFER_AREAMUTEX". Built for one
// operation and destroyed after it; the blocks live as long as the router
// holds the mapping. Without the mapping every operation fails.
#pragma once

#include <cstdint>

#include "common/routerqueue/common_memory.h"
#include "common/routerqueue/data_chain.h"
#include "platform/framework/sync_objects.h"

namespace wardex {

inline constexpr char kDataBufferAreaName[] = "KLRR_DATABUFFER_AREA";
inline constexpr char kDataBufferAreaMutexName[] = "DATABUFFER_AREAMUTEX";

class DataBufferArea {
 public:
  DataBufferArea();
  // With a block count of the caller's (the router stand-in reads it once at start).
  explicit DataBufferArea(DWORD blocks);
  DataBufferArea(const DataBufferArea&) = delete;
  DataBufferArea& operator=(const DataBufferArea&) = delete;

  bool valid() const { return memory_.valid(); }
  DWORD blocks() const { return blocks_; }

  // The first block of a new chain, or -1 when the area cannot take the data.
  std::int32_t Store(const void* data, DWORD length);
  // See LoadChain: the total copied (the chain is then free), or 0.
  DWORD Load(std::int32_t first, void* destination, DWORD* capacity);
  void Release(std::int32_t first);

  // Runs f(bytes of the whole area) under the area mutex and the guard. When
  // the guard's last owner died holding it (every write of the blocks is made
  // under it), what that owner left half-written is freed first: every block
  // outside a chain that a load could read whole.
  template <class F>
  auto WithArea(F f) {
    CSingleLock area(&mutex_, TRUE);
    CommonMemory::Locked bytes(memory_);
    if (bytes.abandoned()) FreeBlocksOutsideReadableChains(bytes.bytes(), blocks_);
    return f(bytes.bytes());
  }

 private:
  DWORD blocks_;
  CMutex mutex_;
  CommonMemory memory_;
};

}  // namespace wardex
