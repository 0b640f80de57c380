// Writes small .BMP files for the watermark picture tests: any header form,
// depth, colour table, masks and pixel rows, with the offsets open to forging.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/byte_order.h"

namespace peekview::testing {

struct BmpSpec {
  std::uint32_t header_size = 40;  // 12 for a core header, 108 for a longer info header
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t colours_used = 0;
  std::vector<std::uint8_t> table;  // colour table bytes as stored (3 or 4 per entry)
  std::vector<std::uint32_t> masks;  // red, green, blue; written at byte 54
  std::vector<std::uint8_t> pixels;  // pixel rows as stored
  std::optional<std::uint32_t> pixel_offset;  // default: right behind the table
};

inline std::vector<std::uint8_t> WriteBmp(const BmpSpec& spec) {
  platform::ByteWriter out;
  out.bytes("BM", 2);
  out.u32(0);  // file size, patched below
  out.u32(0);
  out.u32(0);  // pixel offset, patched below
  out.u32(spec.header_size);
  if (spec.header_size == 12) {
    out.u16(static_cast<std::uint16_t>(spec.width));
    out.u16(static_cast<std::uint16_t>(spec.height));
    out.u16(1);
    out.u16(spec.bits);
  } else {
    out.u32(static_cast<std::uint32_t>(spec.width));
    out.u32(static_cast<std::uint32_t>(spec.height));
    out.u16(1);
    out.u16(spec.bits);
    out.u32(spec.compression);
    out.u32(0);
    out.u32(0);
    out.u32(0);
    out.u32(spec.colours_used);
    out.u32(0);
    for (std::uint32_t mask : spec.masks) out.u32(mask);
    while (out.data().size() < 14 + spec.header_size) out.u8(0);
  }
  out.bytes(spec.table.data(), spec.table.size());
  out.patch_u32(10, spec.pixel_offset.value_or(static_cast<std::uint32_t>(out.data().size())));
  out.bytes(spec.pixels.data(), spec.pixels.size());
  out.patch_u32(2, static_cast<std::uint32_t>(out.data().size()));
  return out.data();
}

}  // namespace peekview::testing
