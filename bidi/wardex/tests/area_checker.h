// Checks a data-buffer area the way a reader would meet it after a crash:
// every block is free (total 0) or part of exactly one whole chain, whose
// blocks carry its total, hold 1024 bytes but the last, and end at -2.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/routerqueue/data_chain.h"
#include "platform/byte_order.h"

namespace wardex::testing {

struct AreaCheck {
  bool well_formed = true;
  int chains = 0;  // whole chains found (nobody references them after a crash)
};

inline AreaCheck CheckArea(std::span<const std::uint8_t> area, DWORD blocks) {
  auto field = [&](DWORD block, DWORD offset) { return platform::load_le32(area.data() + block * kBlockSize + offset); };
  AreaCheck check;
  std::vector<int> incoming(blocks, 0);
  for (DWORD i = 0; i < blocks; ++i) {
    if (field(i, 0) == 0) continue;
    auto next = static_cast<std::int32_t>(field(i, kBlockNextOffset));
    if (next == kLastBlock) continue;
    if (next < 0 || static_cast<DWORD>(next) >= blocks) return {false, 0};
    ++incoming[static_cast<DWORD>(next)];
  }
  std::vector<bool> covered(blocks, false);
  for (DWORD head = 0; head < blocks; ++head) {
    if (field(head, 0) == 0 || incoming[head] != 0) continue;
    DWORD total = field(head, 0), remaining = total, index = head;
    for (;;) {
      if (covered[index] || field(index, 0) != total) return {false, check.chains};
      covered[index] = true;
      DWORD used = field(index, kBlockUsedOffset);
      auto next = static_cast<std::int32_t>(field(index, kBlockNextOffset));
      if (remaining <= kBlockDataSize) {
        if (used != remaining || next != kLastBlock) return {false, check.chains};
        break;
      }
      if (used != kBlockDataSize || next < 0) return {false, check.chains};
      remaining -= kBlockDataSize;
      index = static_cast<DWORD>(next);
    }
    ++check.chains;
  }
  for (DWORD i = 0; i < blocks; ++i) {
    if (field(i, 0) != 0 && !covered[i]) return {false, check.chains};
  }
  return check;
}

}  // namespace wardex::testing
