#include "picture/packed_dib.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace statwin {

namespace {

constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
// A picture larger than this on a side is no status picture.
constexpr std::uint32_t kLargestSide = 0x7FFF;

bool SupportedDepth(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

}  // namespace

RGBQUAD PackedDib::Colour(int index) const {
  RGBQUAD colour{};
  const std::size_t masks = compression == BI_BITFIELDS ? 12 : 0;
  const std::size_t offset = sizeof(BITMAPINFOHEADER) + masks + static_cast<std::size_t>(index) * sizeof(RGBQUAD);
  if (index >= 0 && offset + sizeof colour <= info.size()) std::memcpy(&colour, info.data() + offset, sizeof colour);
  return colour;
}

std::optional<PackedDib> ReadPackedDib(const void* data, std::size_t size) {
  if (data == nullptr) return std::nullopt;
  platform::ByteReader in(data, size);
  const std::uint32_t header_size = in.u32();
  if (!in.ok() || (header_size != kCoreHeaderSize && header_size < kInfoHeaderSize) || header_size > size)
    return std::nullopt;

  PackedDib dib;
  std::int64_t full_width = 0, rows = 0;
  std::uint32_t colour_field = 0, encoded_size = 0;
  std::int32_t drawn_height = 0;  // signed: a negative height stores the rows top-down
  const bool core = header_size == kCoreHeaderSize;
  if (core) {
    full_width = in.u16();
    rows = in.u16();
    in.u16();  // planes
    dib.bit_count = in.u16();
    dib.width = static_cast<int>(full_width);
    dib.height = static_cast<int>(rows);
    drawn_height = static_cast<std::int32_t>(rows);
  } else {
    const std::int32_t width = in.i32();
    const std::int32_t height = in.i32();
    in.u16();  // planes
    dib.bit_count = in.u16();
    const std::uint32_t compression = in.u32();
    encoded_size = in.u32();
    in.skip(8);  // resolution
    colour_field = in.u32();
    if (!in.ok()) return std::nullopt;
    if (compression == BI_RLE8 || compression == BI_RLE4) {
      // Run lengths: the rows are decoded where they are drawn.
      if (dib.bit_count != (compression == BI_RLE8 ? 8 : 4) || height < 0) return std::nullopt;
      dib.compression = compression;
    } else if (compression == BI_BITFIELDS) {
      // The masks follow a 40-byte header or lie inside a longer one.
      if ((dib.bit_count != 16 && dib.bit_count != 32) || (header_size > kInfoHeaderSize && header_size < 52))
        return std::nullopt;
      dib.compression = compression;
    } else if (compression != BI_RGB) {
      return std::nullopt;
    }
    full_width = width;
    drawn_height = height;
    rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
    dib.width = width & 0xFFFF;
    dib.height = height & 0xFFFF;
  }
  if (!in.ok() || !SupportedDepth(dib.bit_count) || full_width <= 0 || rows <= 0 || full_width > kLargestSide ||
      rows > kLargestSide)
    return std::nullopt;

  std::uint64_t colours = colour_field != 0 ? colour_field : (dib.bit_count <= 8 ? 1u << dib.bit_count : 0);
  const std::size_t entry_size = core ? 3 : 4;
  // The three masks of a bit-field bitmap with the 40-byte header follow it,
  // before the colour table; a longer header holds them itself.
  const std::uint64_t masks_end =
      header_size + (dib.compression == BI_BITFIELDS && header_size == kInfoHeaderSize ? 12 : 0);
  const std::uint64_t table_end = masks_end + colours * entry_size;
  if (table_end > size) return std::nullopt;
  dib.colour_count = static_cast<int>(colours);

  const std::uint64_t stride = ((static_cast<std::uint64_t>(full_width) * dib.bit_count + 31) / 32) * 4;
  // Encoded rows are as long as the header says, or run to the resource's end.
  const std::uint64_t bits_needed = dib.Encoded() ? (encoded_size != 0 ? encoded_size : size - table_end)
                                                  : stride * static_cast<std::uint64_t>(rows);
  if (bits_needed > size - table_end || bits_needed == 0) return std::nullopt;
  dib.bits = static_cast<const std::uint8_t*>(data) + table_end;
  dib.bits_size = static_cast<std::size_t>(bits_needed);

  // The drawing form: the colours the rows can index (all of a larger table
  // only shift where the rows begin).
  const std::uint64_t usable = dib.bit_count <= 8 ? std::min<std::uint64_t>(colours, 1u << dib.bit_count) : 0;
  BITMAPINFOHEADER header{};
  header.biSize = kInfoHeaderSize;
  header.biWidth = static_cast<LONG>(full_width);
  header.biHeight = drawn_height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(dib.bit_count);
  header.biCompression = dib.compression;
  header.biSizeImage = dib.Encoded() ? static_cast<DWORD>(dib.bits_size) : 0;
  header.biClrUsed = static_cast<DWORD>(usable);
  const std::size_t masks = dib.compression == BI_BITFIELDS ? 12 : 0;
  dib.info.resize(sizeof header + masks + usable * sizeof(RGBQUAD));
  std::memcpy(dib.info.data(), &header, sizeof header);
  if (masks != 0) std::memcpy(dib.info.data() + sizeof header, static_cast<const std::uint8_t*>(data) + 40, masks);
  platform::ByteReader table(data, size);
  table.seek(static_cast<std::size_t>(masks_end));
  for (std::uint64_t i = 0; i < usable; ++i) {
    RGBQUAD entry{};
    entry.rgbBlue = table.u8();
    entry.rgbGreen = table.u8();
    entry.rgbRed = table.u8();
    if (!core) table.u8();
    std::memcpy(dib.info.data() + sizeof header + masks + i * sizeof entry, &entry, sizeof entry);
  }
  if (!table.ok()) return std::nullopt;
  return dib;
}

}  // namespace statwin
