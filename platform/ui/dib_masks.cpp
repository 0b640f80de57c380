/*
 * Rewrites run-length bitmaps and 32-bit bitmaps with unusual channel masks as uncompressed rows
 * behind a basic header, so that later code meets only plain layouts. UsePlainRows chooses the
 * conversion, has it fill a PlainDib, then points the caller's bits, info and layout at the
 * result; other bitmaps pass through unchanged. The layout must have been checked against the real
 * sizes beforehand, since the mask reads and copies here rely on it.
 */
#include "platform/ui/internal/dib_masks.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/ui/dib_run_length.h"

namespace platform::ui {
namespace {

struct MaskChannel {
  std::uint32_t mask = 0;
  int shift = 0;
  int width = 0;
  BYTE Extract(std::uint32_t word) const {
    if (width == 0) return 0;
    const std::uint32_t value = (word & mask) >> shift;
    // Wide channels keep their top 8 bits, so 1023 of 10 bits gives 255; narrower ones are scaled
    // to the full range, so 16 of 5 bits gives 16 * 255 / 31 = 131.
    if (width >= 8) return static_cast<BYTE>(value >> (width - 8));
    const std::uint32_t top = (1u << width) - 1;
    return static_cast<BYTE>(value * 255 / top);
  }
};

MaskChannel ChannelOf(std::uint32_t mask) {
  MaskChannel channel;
  // A zero mask has to leave early: its trailing-zero count is 32, and shifting a 32-bit value
  // that far is undefined.
  if (mask == 0) return channel;
  channel.mask = mask;
  channel.shift = std::countr_zero(mask);
  // The width runs from the lowest to the highest set bit: 0x00FF0000 has shift 16 and width 8.
  channel.width = std::bit_width(mask >> channel.shift);
  return channel;
}

// The same offset serves both header kinds: the masks follow a 40-byte header or sit at that place
// inside a longer one.
std::uint32_t MaskAt(const BITMAPINFO* info, int index) {
  return load_le32(reinterpret_cast<const BYTE*>(info) + sizeof(BITMAPINFOHEADER) + 4 * index);
}

bool HasOwnThirtyTwoBitMasks(const BITMAPINFO* info, const DibLayout& layout) {
  // Masks sit right after the 40-byte header fields; a header too short to hold them keeps the plain order.
  if (layout.bits_per_pixel != 32 || !layout.bit_fields || layout.header_size + layout.table_size < 52) return false;
  // These masks already describe blue, green, red byte order, so such rows need no copy.
  return MaskAt(info, 0) != 0x00FF0000 || MaskAt(info, 1) != 0x0000FF00 || MaskAt(info, 2) != 0x000000FF;
}

void ApplyThirtyTwoBitMasks(const BITMAPINFO* info, const void* bits, const DibLayout& layout, PlainDib& out) {
  const MaskChannel red = ChannelOf(MaskAt(info, 0)), green = ChannelOf(MaskAt(info, 1)),
                    blue = ChannelOf(MaskAt(info, 2));
  BITMAPINFOHEADER header;
  std::memcpy(&header, info, sizeof header);
  header.biSize = sizeof header;
  header.biCompression = BI_RGB;
  header.biSizeImage = 0;
  // The new info holds the header alone, so it must not announce a colour table.
  header.biClrUsed = 0;
  header.biClrImportant = 0;
  out.info.resize(sizeof header);
  std::memcpy(out.info.data(), &header, sizeof header);
  out.bits.resize(layout.image_size);
  const BYTE* in = static_cast<const BYTE*>(bits);
  BYTE* to = out.bits.data();
  // Masks of whole bytes (the usual case) move bytes; others take the general route.
  if (red.width == 8 && green.width == 8 && blue.width == 8 && red.shift % 8 == 0 && green.shift % 8 == 0 &&
      blue.shift % 8 == 0) {
    // A shift divided by 8 is the channel's byte offset in the little-endian pixel: mask
    // 0x0000FF00 gives 1.
    const int r = red.shift / 8, g = green.shift / 8, b = blue.shift / 8;
    for (std::size_t i = 0; i + 4 <= layout.image_size; i += 4) {
      to[i] = in[i + b];
      to[i + 1] = in[i + g];
      to[i + 2] = in[i + r];
      to[i + 3] = 0;
    }
    return;
  }
  for (std::size_t i = 0; i + 4 <= layout.image_size; i += 4) {
    const std::uint32_t word = load_le32(in + i);
    to[i] = blue.Extract(word);
    to[i + 1] = green.Extract(word);
    to[i + 2] = red.Extract(word);
    to[i + 3] = 0;
  }
}

// Run-length bits decoded; the header keeps the table, which follows it at once.
void DecodeRunLengthRows(const BITMAPINFO* info, const void* bits, const DibLayout& layout, PlainDib& out) {
  BITMAPINFOHEADER header;
  std::memcpy(&header, info, sizeof header);
  header.biSize = sizeof header;
  header.biCompression = BI_RGB;
  header.biSizeImage = 0;
  // The count is written out even where the source left it 0, matching the table copied below.
  header.biClrUsed = static_cast<DWORD>(layout.colours);
  out.info.resize(sizeof header + layout.table_size);
  std::memcpy(out.info.data(), &header, sizeof header);
  // Read from behind the source's own header, which may be longer than the one written.
  std::memcpy(out.info.data() + sizeof header, reinterpret_cast<const BYTE*>(info) + layout.header_size,
              layout.table_size);
  DecodeRunLength(static_cast<const BYTE*>(bits), layout, out.bits);
}

}  // namespace

void UsePlainRows(const void*& bits, const BITMAPINFO*& info, std::size_t& info_size, DibLayout& layout,
                  PlainDib& plain) {
  if (layout.run_length) {
    // Decoding needs run_length and the encoded image_size, so both are replaced only afterwards.
    DecodeRunLengthRows(info, bits, layout, plain);
    layout.image_size = plain.bits.size();
    layout.run_length = 0;
  } else if (HasOwnThirtyTwoBitMasks(info, layout)) {
    ApplyThirtyTwoBitMasks(info, bits, layout, plain);
    layout.table_size = 0;
  } else {
    return;
  }
  // From here the caller's pointers refer to memory owned by `plain`, which must stay alive and
  // unchanged while they are used.
  bits = plain.bits.data();
  info = reinterpret_cast<const BITMAPINFO*>(plain.info.data());
  info_size = plain.info.size();
  layout.bit_fields = false;
  layout.header_size = sizeof(BITMAPINFOHEADER);
}

}  // namespace platform::ui
