// Chains of 1036-byte blocks in the router's data-buffer area, read and
// written over the area's bytes (the caller holds the area mutex).
//
// Block layout (little-endian): total length of the item (0: free), 1024 data
// bytes, bytes used in this block (1..1024), index of the next block (-2 in
// the last). Every block but the last holds 1024 bytes.
//
// The area is open to every process, so a chain is checked before it is
// used: a walk takes a block only when it carries the chain's total, uses 1
// to 1024 bytes within what remains of the total, and lies inside the area;
// it stops at a free block, at a block seen before and after as many blocks as
// the area has. A chain that fails is not copied from.
#pragma once

#include <cstdint>
#include <span>

#include "platform/win_types.h"

namespace wardex {

inline constexpr DWORD kBlockSize = 1036;
inline constexpr DWORD kBlockDataSize = 1024;
inline constexpr DWORD kBlockUsedOffset = 1028;
inline constexpr DWORD kBlockNextOffset = 1032;
inline constexpr std::int32_t kLastBlock = -2;

// First block of a new chain holding the bytes, or -1 when fewer than
// length / 1024 + 1 blocks are free (or the length is 0).
std::int32_t StoreChain(std::span<std::uint8_t> area, DWORD blocks, const void* data, DWORD length);

// The item's total length after copying it and freeing its chain; 0 with
// capacity set to the total when the destination is too small (the chain
// stays); 0 when the first block is free or outside the area, or the chain is
// broken (its well-formed blocks are then freed).
DWORD LoadChain(std::span<std::uint8_t> area, DWORD blocks, std::int32_t first, void* destination,
                DWORD* capacity);

// Frees a chain without reading it: each block from first that carries the
// first block's total is zeroed, until the last one, a block outside the
// area, or a block that does not belong (free or of another item).
void ReleaseChain(std::span<std::uint8_t> area, DWORD blocks, std::int32_t first);

// Makes every block that lies on no chain LoadChain would copy whole free and
// all zero, and returns how many blocks it cleared; the blocks of such chains
// stay byte for byte, whoever names them. A writer killed inside a store or a
// release leaves a chain that is not whole (a tail carrying the total, a torn
// total), which no entry names.
DWORD FreeBlocksOutsideReadableChains(std::span<std::uint8_t> area, DWORD blocks);

}  // namespace wardex
