/*
 * Turns the raw bytes of a bitmap resource into a FrameBitmap whose sizes and offsets have been
 * checked against the resource. ReadFrameBitmap works from the header to the colour table, using
 * PaletteColourCount for the table's length, and returns nothing at the first mismatch.
 */
#include "drawing/frame_bitmap.h"

#include "platform/byte_order.h"
#include "platform/ui/dib_checks.h"

namespace inkwizard {

// A stated count wins over the depth: 8 bits with 20 used colours gives 20, with 0 gives 256.
std::size_t PaletteColourCount(WORD bits_per_pixel, DWORD colours_used) {
  if (colours_used != 0) return colours_used;
  switch (bits_per_pixel) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;  // 16, 24 and 32 bits draw without a palette
  }
}

std::optional<FrameBitmap> ReadFrameBitmap(std::span<const std::uint8_t> resource) {
  constexpr std::size_t kInfoHeaderSize = 40;
  if (resource.size() < kInfoHeaderSize) return std::nullopt;
  const std::uint8_t* bytes = resource.data();
  DWORD header_size = platform::load_le32(bytes);
  if (header_size < kInfoHeaderSize || header_size > resource.size()) return std::nullopt;
  FrameBitmap frame;
  frame.width = static_cast<LONG>(platform::load_le32(bytes + 4));
  frame.height = static_cast<LONG>(platform::load_le32(bytes + 8));
  frame.bits_per_pixel = platform::load_le16(bytes + 14);
  DWORD compression = platform::load_le32(bytes + 16);
  DWORD colours_used = platform::load_le32(bytes + 32);
  std::size_t colours = PaletteColourCount(frame.bits_per_pixel, colours_used);
  // Must precede the size sum, as it also bounds the multiplication by 4.
  if (colours > 256) return std::nullopt;  // more than a palette holds
  std::size_t masks = compression == BI_BITFIELDS ? 12 : 0;
  // An 8-bit frame with a 40-byte header and a full table gives 40 + 0 + 1024 = 1064.
  std::size_t info_size = header_size + masks + colours * 4;
  if (info_size > resource.size()) return std::nullopt;
  // The device's own check decides what it can draw; the rows must lie inside.
  platform::ui::DibLayout layout;
  if (!platform::ui::CheckBitmapInfo(reinterpret_cast<const BITMAPINFO*>(bytes), info_size,
                                     resource.size() - info_size, DIB_RGB_COLORS, layout))
    return std::nullopt;
  // Both calculations must agree on where the pixels start, since bits_offset is taken from this
  // one.
  if (layout.header_size + layout.table_size != info_size) return std::nullopt;
  const std::uint8_t* table = bytes + header_size + masks;
  frame.colours.resize(colours);
  for (std::size_t i = 0; i < colours; ++i)
    frame.colours[i] = RGBQUAD{table[i * 4], table[i * 4 + 1], table[i * 4 + 2], table[i * 4 + 3]};
  frame.info_size = info_size;
  frame.bits_offset = info_size;
  return frame;
}

}  // namespace inkwizard
