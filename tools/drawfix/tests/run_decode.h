// A decoder of the two row codings written here from the coding rules,
// independent of the encoders, for round trips.
#pragma once

#include <optional>

#include "drawfix/run_coding.h"

namespace drawfix::testing {

// Decodes a block; nullopt when the stream breaks a rule (copy in the first
// row, runs not adding up to the row, data missing, bytes left over).
inline std::optional<Bytes> Decode(const Bytes& block, std::size_t unit) {
  if (block.size() < 8) return std::nullopt;
  auto u32 = [&](std::size_t at) {
    return block[at] | block[at + 1] << 8 | block[at + 2] << 16 | static_cast<std::uint32_t>(block[at + 3]) << 24;
  };
  const std::uint32_t row_bytes = u32(0), rows = u32(4);
  const std::size_t units = row_bytes / unit;
  Bytes image(static_cast<std::size_t>(row_bytes) * rows, 0);
  std::size_t at = 8;
  for (std::uint32_t r = 0; r < rows; ++r) {
    std::size_t done = 0;
    std::uint8_t* row = image.data() + static_cast<std::size_t>(r) * row_bytes;
    while (done < units) {
      if (at >= block.size()) return std::nullopt;
      const std::uint8_t control = block[at++];
      const std::size_t length = control & 63;
      if (done + length > units) return std::nullopt;
      for (std::size_t i = 0; i < length * unit; ++i) {
        const std::size_t pos = done * unit + i;
        if ((control & 0xC0) == 0x00) {
          if (r == 0) return std::nullopt;
          row[pos] = (row - row_bytes)[pos];  // the row above
        } else if ((control & 0xC0) == 0x40) {
          if (at + unit > block.size()) return std::nullopt;
          row[pos] = block[at + i % unit];
        } else {
          if (at + i >= block.size()) return std::nullopt;
          row[pos] = block[at + i];
        }
      }
      if ((control & 0xC0) == 0x40) at += unit;
      if (control & 0x80) at += length * unit;
      done += length;
    }
  }
  if (at != block.size()) return std::nullopt;
  return image;
}

}  // namespace drawfix::testing
