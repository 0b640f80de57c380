#include "common/routerqueue/data_chain.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/routerqueue/area_write_step.h"

namespace wardex {
namespace {

DWORD ReadField(const std::uint8_t* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

void WriteField(std::uint8_t* p, DWORD value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
  p[2] = static_cast<std::uint8_t>(value >> 16);
  p[3] = static_cast<std::uint8_t>(value >> 24);
}

// Blocks actually present: never more than the area's bytes hold.
DWORD UsableBlocks(std::span<std::uint8_t> area, DWORD blocks) {
  DWORD present = static_cast<DWORD>(area.size() / kBlockSize);
  return blocks < present ? blocks : present;
}

std::uint8_t* Block(std::span<std::uint8_t> area, DWORD index) { return area.data() + std::size_t{index} * kBlockSize; }

bool IsFree(std::span<std::uint8_t> area, DWORD index) { return ReadField(Block(area, index)) == 0; }

void WriteBlock(std::span<std::uint8_t> area, DWORD index, DWORD total, const std::uint8_t* data, DWORD used,
                std::int32_t next) {
  std::uint8_t* block = Block(area, index);
  WriteField(block, total);
  std::memcpy(block + 4, data, used);
  if (used < kBlockDataSize) std::memset(block + 4 + used, 0, kBlockDataSize - used);
  WriteField(block + kBlockUsedOffset, used);
  WriteField(block + kBlockNextOffset, static_cast<DWORD>(next));
}

}  // namespace

std::int32_t StoreChain(std::span<std::uint8_t> area, DWORD blocks, const void* data, DWORD length) {
  blocks = UsableBlocks(area, blocks);
  if (length == 0) return -1;
  // Each block's successor is the lowest free block after it, so the chain takes the lowest free blocks in order.
  const DWORD needed = (length + kBlockDataSize - 1) / kBlockDataSize;
  std::vector<DWORD> chosen;
  DWORD free_blocks = 0;
  for (DWORD i = 0; i < blocks; ++i) {
    if (!IsFree(area, i)) continue;
    ++free_blocks;
    if (chosen.size() < needed) chosen.push_back(i);
  }
  // An item of exactly k blocks' bytes still asks for k + 1 free blocks, as the router does.
  if (free_blocks < length / kBlockDataSize + 1) return -1;
  // The blocks are filled while they still read as free and take the item's
  // total only at the end, so that a writer killed while filling leaves free
  // blocks; one killed between the totals leaves a broken chain, which the
  // next operation on the area frees (see DataBufferArea::WithArea).
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  DWORD remaining = length;
  for (DWORD i = 0; i < needed; ++i) {
    bool last = i + 1 == needed;
    DWORD used = last ? remaining : kBlockDataSize;
    WriteBlock(area, chosen[i], 0, bytes, used, last ? kLastBlock : static_cast<std::int32_t>(chosen[i + 1]));
    AreaWriteStep();
    bytes += used;
    remaining -= used;
  }
  for (DWORD i = needed; i-- > 0;) {
    WriteField(Block(area, chosen[i]), length);
    AreaWriteStep();
  }
  return static_cast<std::int32_t>(chosen[0]);
}

DWORD LoadChain(std::span<std::uint8_t> area, DWORD blocks, std::int32_t first, void* destination,
                DWORD* capacity) {
  blocks = UsableBlocks(area, blocks);
  if (first < 0 || static_cast<DWORD>(first) >= blocks) return 0;
  const DWORD total = ReadField(Block(area, static_cast<DWORD>(first)));
  if (total == 0) return 0;
  if (static_cast<std::uint64_t>(total) > std::uint64_t{blocks} * kBlockDataSize) {
    ReleaseChain(area, blocks, first);
    return 0;
  }
  if (*capacity < total) {
    *capacity = total;
    return 0;
  }
  auto* out = static_cast<std::uint8_t*>(destination);
  std::vector<bool> seen(blocks, false);
  DWORD index = static_cast<DWORD>(first);
  DWORD remaining = total;
  DWORD offset = 0;
  for (;;) {
    if (index >= blocks || seen[index]) break;
    const std::uint8_t* block = Block(area, index);
    DWORD used = ReadField(block + kBlockUsedOffset);
    if (ReadField(block) != total || used == 0 || used > kBlockDataSize || used > remaining) break;
    seen[index] = true;
    std::memcpy(out + offset, block + 4, used);
    if (remaining <= kBlockDataSize) {
      ReleaseChain(area, blocks, first);
      return total;
    }
    auto next = static_cast<std::int32_t>(ReadField(block + kBlockNextOffset));
    if (next < 0) break;
    remaining -= kBlockDataSize;
    offset += kBlockDataSize;
    index = static_cast<DWORD>(next);
  }
  ReleaseChain(area, blocks, first);
  return 0;
}

void ReleaseChain(std::span<std::uint8_t> area, DWORD blocks, std::int32_t first) {
  blocks = UsableBlocks(area, blocks);
  if (first < 0 || static_cast<DWORD>(first) >= blocks) return;
  const DWORD total = ReadField(Block(area, static_cast<DWORD>(first)));
  if (total == 0) return;
  // The blocks that carry the chain's total, in chain order; a block met
  // again no longer counts, so a loop ends where it closes.
  std::vector<DWORD> chain;
  std::vector<bool> seen(blocks, false);
  DWORD index = static_cast<DWORD>(first);
  while (index < blocks && !seen[index] && ReadField(Block(area, index)) == total) {
    seen[index] = true;
    chain.push_back(index);
    auto next = static_cast<std::int32_t>(ReadField(Block(area, index) + kBlockNextOffset));
    if (next < 0) break;
    index = static_cast<DWORD>(next);
  }
  // All blocks read as free before any is cleared, so a process killed while
  // clearing leaves free blocks; one killed between the totals leaves the tail
  // of a chain, which the next operation on the area frees.
  for (DWORD block : chain) {
    WriteField(Block(area, block), 0);
    AreaWriteStep();
  }
  for (DWORD block : chain) {
    std::memset(Block(area, block), 0, kBlockSize);
    AreaWriteStep();
  }
}

DWORD FreeBlocksOutsideReadableChains(std::span<std::uint8_t> area, DWORD blocks) {
  blocks = UsableBlocks(area, blocks);
  std::vector<bool> readable(blocks, false);
  // The start of the walk that last met each block, so that a walk that meets
  // one of its own blocks again stops there, as a load does.
  std::vector<DWORD> met_by(blocks, blocks);
  std::vector<DWORD> walk;
  for (DWORD start = 0; start < blocks; ++start) {
    if (readable[start] || IsFree(area, start)) continue;
    // Walked as LoadChain walks: a walk from the middle of a chain runs out of
    // blocks before its total, so only whole chains are found.
    const DWORD total = ReadField(Block(area, start));
    if (static_cast<std::uint64_t>(total) > std::uint64_t{blocks} * kBlockDataSize) continue;
    walk.clear();
    DWORD index = start;
    DWORD remaining = total;
    for (;;) {
      if (met_by[index] == start) break;
      const std::uint8_t* block = Block(area, index);
      DWORD used = ReadField(block + kBlockUsedOffset);
      if (ReadField(block) != total || used == 0 || used > kBlockDataSize || used > remaining) break;
      met_by[index] = start;
      walk.push_back(index);
      if (remaining <= kBlockDataSize) {
        for (DWORD member : walk) readable[member] = true;
        break;
      }
      auto next = static_cast<std::int32_t>(ReadField(block + kBlockNextOffset));
      if (next < 0 || static_cast<DWORD>(next) >= blocks) break;
      remaining -= kBlockDataSize;
      index = static_cast<DWORD>(next);
    }
  }
  // Every other block reads as free before any is cleared, as in a release.
  for (DWORD i = 0; i < blocks; ++i) {
    if (!readable[i] && !IsFree(area, i)) WriteField(Block(area, i), 0);
  }
  DWORD cleared = 0;
  for (DWORD i = 0; i < blocks; ++i) {
    if (readable[i]) continue;
    std::uint8_t* block = Block(area, i);
    if (std::all_of(block, block + kBlockSize, [](std::uint8_t byte) { return byte == 0; })) continue;
    std::memset(block, 0, kBlockSize);
    ++cleared;
  }
  return cleared;
}

}  // namespace wardex
