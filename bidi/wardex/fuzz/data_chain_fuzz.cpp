// Load and Release of a chain over an arbitrary data-buffer area and first
// index: never past the area or the destination, and always to an end. The
// repair after a killed writer keeps what a load reads and leaves nothing for
// a second repair.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/routerqueue/data_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::int32_t first;
  std::memcpy(&first, data, 4);
  DWORD blocks = data[4];
  DWORD capacity = static_cast<DWORD>(data[5]) << 6 | data[6];
  std::vector<std::uint8_t> area(data + 8, data + size);
  std::vector<std::uint8_t> destination(capacity);
  DWORD room = capacity;
  DWORD copied = wardex::LoadChain(area, blocks, first, destination.data(), &room);
  if (copied > capacity) __builtin_trap();
  std::vector<std::uint8_t> again(data + 8, data + size);
  wardex::ReleaseChain(again, blocks, first);
  std::vector<std::uint8_t> repaired(data + 8, data + size);
  wardex::FreeBlocksOutsideReadableChains(repaired, blocks);
  if (wardex::FreeBlocksOutsideReadableChains(repaired, blocks) != 0) __builtin_trap();
  if (copied) {
    std::vector<std::uint8_t> after(capacity);
    DWORD room_after = capacity;
    if (wardex::LoadChain(repaired, blocks, first, after.data(), &room_after) != copied) __builtin_trap();
    if (std::memcmp(after.data(), destination.data(), copied) != 0) __builtin_trap();
  }
  if (data[7] & 1) {
    std::vector<std::uint8_t> item(static_cast<std::size_t>(data[7]) * 37);
    wardex::StoreChain(again, blocks, item.data(), static_cast<DWORD>(item.size()));
  }
  return 0;
}
