// The watermark data file (.wat): an 18-byte header, then the 810-byte
// watermark entries. The frame owns the table and shows the messages; these
// functions only move bytes between the file and the table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/win_types.h"

namespace peekview {

constexpr std::size_t kWatermarkFileHeaderBytes = 18;
constexpr std::size_t kWatermarkEntryBytes = 810;

struct FreeGlobalBlock {
  void operator()(void* block) const;
};

// The entries of the file in one fixed, zero-filled global memory block of
// count × 810 bytes (the handle is the pointer), and the header's third DWORD.
struct WatermarkTable {
  std::unique_ptr<void, FreeGlobalBlock> block;
  int count = 0;
  DWORD header_value = 0;

  std::uint8_t* Entries() const { return static_cast<std::uint8_t*>(block.get()); }
};

enum class WatermarkFileResult {
  kDone,
  kCannotOpen,  // the caller shows the message that the file cannot be opened
  kFailed,      // failed without a message
};

// Reads the file at path (a Windows path). The table holds first + second
// count entries, counted in 64 bits, but never more than the file holds: a
// partial last entry is zero-filled. Any failure leaves the table empty.
WatermarkFileResult ReadWatermarkFile(const char* path, WatermarkTable& table);

// Rewrites the existing file at path as its header followed by count entries
// of the table, and truncates it there. Bytes 0-5 and 14-17 of the header stay
// as read; the first count stays and the second becomes count - first (when
// count is below the first, the first becomes count and the second 0).
// kFailed when the file cannot be read, kCannotOpen when it cannot be written.
WatermarkFileResult WriteWatermarkFile(const char* path, const std::uint8_t* table, int count);

// The header written in front of count entries, from the header as read.
std::array<std::uint8_t, kWatermarkFileHeaderBytes> RewrittenWatermarkHeader(
    const std::array<std::uint8_t, kWatermarkFileHeaderBytes>& read, int count);

}  // namespace peekview
