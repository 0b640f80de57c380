/*
 * Runs the chain functions on the shared block area, each through WithArea, which takes the area
 * mutex, then the guard, and frees half-written blocks before the chain function runs. Without a
 * valid mapping an operation returns before taking either mutex.
 */
#include "common/routerqueue/data_buffer_area.h"

#include "common/opensecurity/opensecurity.h"
#include "common/routerqueue/data_chain.h"
#include "common/stacklayout/stacklayout.h"

namespace wardex {

DataBufferArea::DataBufferArea() : DataBufferArea(stacklayout::ReadQueueSizes().share_buffers) {}

// The mapping takes 1036 bytes for each block, so 10 blocks need 10360.
DataBufferArea::DataBufferArea(DWORD blocks)
    : blocks_(blocks),
      mutex_(FALSE, kDataBufferAreaMutexName, OpenSecurityAttributes().Get()),
      memory_(blocks * kBlockSize, kDataBufferAreaName) {}

std::int32_t DataBufferArea::Store(const void* data, DWORD length) {
  if (!valid()) return -1;
  return WithArea([&](std::span<std::uint8_t> area) { return StoreChain(area, blocks_, data, length); });
}

DWORD DataBufferArea::Load(std::int32_t first, void* destination, DWORD* capacity) {
  if (!valid()) return 0;
  return WithArea([&](std::span<std::uint8_t> area) { return LoadChain(area, blocks_, first, destination, capacity); });
}

void DataBufferArea::Release(std::int32_t first) {
  if (!valid()) return;
  WithArea([&](std::span<std::uint8_t> area) { ReleaseChain(area, blocks_, first); });
}

}  // namespace wardex
