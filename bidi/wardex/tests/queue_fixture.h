// A machine root with the router's default sizes, and a view of the
// data-buffer area kept open for the test, as the router would keep it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "common/routerqueue/common_memory.h"
#include "common/routerqueue/data_buffer_area.h"
#include "common/routerqueue/data_chain.h"
#include "platform/byte_order.h"
#include "platform/testing/child_process.h"

namespace wardex::testing {

inline constexpr DWORD kTestBlocks = 200;

// A copy of one block's header as it stood at the time of the call; later changes to the area do
// not show in it.
struct BlockFields {
  DWORD total;
  DWORD used;
  std::int32_t next;
};

class QueueFixture : public ::testing::Test {
 protected:
  // Holding the area open for the whole test keeps its contents alive while the short-lived views
  // that the tests use come and go.
  QueueFixture() : area_(std::make_unique<CommonMemory>(kTestBlocks * kBlockSize, kDataBufferAreaName)) {}

  // The lock ends with this call but the span stays usable, because area_ keeps the memory mapped.
  // What is read or written through it is therefore not guarded against other threads.
  std::span<std::uint8_t> AreaBytes() {
    CommonMemory::Locked locked(*area_);
    return locked.bytes();
  }
  BlockFields Block(DWORD index) {
    const std::uint8_t* block = AreaBytes().data() + std::size_t{index} * kBlockSize;
    return {platform::load_le32(block), platform::load_le32(block + kBlockUsedOffset),
            static_cast<std::int32_t>(platform::load_le32(block + kBlockNextOffset))};
  }
  bool BlockIsZero(DWORD index) {
    const std::uint8_t* block = AreaBytes().data() + std::size_t{index} * kBlockSize;
    for (DWORD i = 0; i < kBlockSize; ++i) {
      if (block[i]) return false;
    }
    return true;
  }
  bool AreaIsZero() {
    for (DWORD i = 0; i < kTestBlocks; ++i) {
      if (!BlockIsZero(i)) return false;
    }
    return true;
  }
  // Marks blocks as used by a foreign item so that only `left` stay free.
  void FillAreaLeaving(DWORD left) {
    std::uint8_t* bytes = AreaBytes().data();
    for (DWORD i = left; i < kTestBlocks; ++i) {
      platform::store_le32(bytes + std::size_t{i} * kBlockSize, 1);
      platform::store_le32(bytes + std::size_t{i} * kBlockSize + kBlockUsedOffset, 1);
      platform::store_le32(bytes + std::size_t{i} * kBlockSize + kBlockNextOffset, static_cast<DWORD>(kLastBlock));
    }
  }

  // Seeds that differ modulo 256 give patterns that differ at each position, so mixed-up items are
  // noticed.
  static std::vector<std::uint8_t> Pattern(std::size_t length, unsigned seed = 1) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return bytes;
  }

  platform::testing::ScopedMachineRoot root_;
  std::unique_ptr<CommonMemory> area_;
};

}  // namespace wardex::testing
