/*
 * Checks a device-independent bitmap's header and pixel data and records its geometry, row format,
 * channel layout and colour table. Open reads both header families into common local variables,
 * validates them in order and fills the members only at the end. PrepareColourTable then turns the
 * stored table into the byte order a transfer asks for, so it depends on an earlier successful
 * Open.
 */
#include "dib/dib_reader.h"

#include <algorithm>
#include <bit>

#include "platform/byte_order.h"

namespace bandrast {

const char* DibRefusalName(DibRefusal refusal) {
  switch (refusal) {
    case DibRefusal::kNone: return "none";
    case DibRefusal::kHeaderTruncated: return "header truncated";
    case DibRefusal::kBadHeaderSize: return "bad header size";
    case DibRefusal::kBadPlanes: return "planes other than 1";
    case DibRefusal::kUnsupportedFormat: return "unsupported format";
    case DibRefusal::kBadDimensions: return "bad dimensions";
    case DibRefusal::kBitsTruncated: return "bits shorter than the rows declared";
  }
  // Reached only by a value outside the enumeration.
  return "unknown";
}

// Mask 0x03E0 has bit width 10, so shift is 6 and the channel's top byte is 0xF8. The 7 left up to
// 255 is three bits wide, so extend is 5, and 0xF8 | (0xF8 >> 5) is 0xFF. A zero mask gives shift
// 16 and extend 0.
DibChannel ChannelFromMask(std::uint32_t mask) {
  DibChannel channel;
  channel.mask = mask & 0xFFFF;
  // Bring the channel's top bit to bit 15. The bit width (not the smallest n
  // with 2^n >= mask) keeps a power-of-two mask from spilling into bit 16.
  int width = std::bit_width(channel.mask);
  channel.shift = static_cast<std::uint8_t>(16 - width);
  std::uint32_t top = (channel.mask << channel.shift) >> 8;
  // Replicate the channel's bits below itself so that a full channel reads 0xFF.
  channel.extend = static_cast<std::uint8_t>(8 - std::bit_width(255u - top));
  return channel;
}

DibRefusal BrsDibReader::Open(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits) {
  *this = BrsDibReader{};
  if (info.size() < 4) return DibRefusal::kHeaderTruncated;
  const std::uint32_t header_size = platform::load_le32(info.data());

  std::int64_t width = 0;
  std::int64_t height = 0;
  unsigned planes = 0;
  unsigned bit_count = 0;
  std::uint32_t compression = BI_RGB;
  std::uint32_t colours_used = 0;
  std::size_t table_offset = 0;
  std::size_t entry_size = 0;
  // The core header has unsigned 16-bit sizes and 3-byte colour entries, so its height is never
  // negative and such a bitmap is never top-down.
  if (header_size == sizeof(BITMAPCOREHEADER)) {
    if (info.size() < sizeof(BITMAPCOREHEADER)) return DibRefusal::kHeaderTruncated;
    width = platform::load_le16(info.data() + 4);
    height = platform::load_le16(info.data() + 6);
    planes = platform::load_le16(info.data() + 8);
    bit_count = platform::load_le16(info.data() + 10);
    table_offset = sizeof(BITMAPCOREHEADER);
    entry_size = sizeof(RGBTRIPLE);
  } else if (header_size >= sizeof(BITMAPINFOHEADER)) {
    // A longer header is accepted with only its first 40 bytes present, but the colour table is
    // looked for after the full declared size.
    if (info.size() < sizeof(BITMAPINFOHEADER)) return DibRefusal::kHeaderTruncated;
    width = static_cast<std::int32_t>(platform::load_le32(info.data() + 4));
    height = static_cast<std::int32_t>(platform::load_le32(info.data() + 8));
    planes = platform::load_le16(info.data() + 12);
    bit_count = platform::load_le16(info.data() + 14);
    compression = platform::load_le32(info.data() + 16);
    colours_used = platform::load_le32(info.data() + 32);
    table_offset = header_size;
    entry_size = sizeof(RGBQUAD);
  } else {
    return DibRefusal::kBadHeaderSize;
  }
  if (planes != 1) return DibRefusal::kBadPlanes;

  // The compression value only says whether the rows are run-length encoded;
  // the bit count chooses the encoding.
  const bool run_length = compression == BI_RLE8 || compression == BI_RLE4;
  DibFormat format;
  switch (bit_count) {
    case 1: format = DibFormat::kIndexed1; break;
    case 4: format = run_length ? DibFormat::kRle4 : DibFormat::kIndexed4; break;
    case 8: format = run_length ? DibFormat::kRle8 : DibFormat::kIndexed8; break;
    case 16: format = DibFormat::kWord16; break;
    case 24: format = DibFormat::kBgr24; break;
    case 32: format = DibFormat::kBgrx32; break;
    default: return DibRefusal::kUnsupportedFormat;
  }
  // Catches run-length compression combined with 1, 16, 24 or 32 bits, which the switch lets
  // through.
  if (run_length && bit_count != 4 && bit_count != 8) return DibRefusal::kUnsupportedFormat;

  // Negating in 64 bits keeps the lowest 32-bit height from overflowing.
  const std::int64_t rows = height < 0 ? -height : height;
  if (width <= 0 || width > kMaxDibSide || rows == 0 || rows > kMaxDibSide) return DibRefusal::kBadDimensions;

  std::size_t stride = 0;
  if (!run_length) {
    // Bits are rounded up to bytes, then to a multiple of 4: 10 pixels at 4 bits are 40 bits, 5
    // bytes, stride 8. Run-length rows have no fixed length, so their stride stays 0 and their
    // data size is not checked here.
    stride = ((static_cast<std::size_t>(width) * bit_count + 7) / 8 + 3) & ~std::size_t{3};
    if (stride * static_cast<std::size_t>(rows) > bits.size()) return DibRefusal::kBitsTruncated;
  }

  DibChannel red, green, blue;
  if (bit_count == 16) {
    if (compression == BI_BITFIELDS) {
      // The three masks occupy the 12 bytes after the 40-byte header, red first.
      if (info.size() < sizeof(BITMAPINFOHEADER) + 12) return DibRefusal::kHeaderTruncated;
      red = ChannelFromMask(platform::load_le32(info.data() + 40));
      green = ChannelFromMask(platform::load_le32(info.data() + 44));
      blue = ChannelFromMask(platform::load_le32(info.data() + 48));
    } else {
      // Without explicit masks a 16-bit pixel holds five bits for each colour, red highest.
      red = ChannelFromMask(0x7C00);
      green = ChannelFromMask(0x03E0);
      blue = ChannelFromMask(0x001F);
    }
  }

  int entries = 0;
  int present = 0;
  std::array<RGBQUAD, 256> table;
  // Entries the bitmap does not supply stay white, so a pixel index past the table still has a
  // defined colour.
  table.fill(RGBQUAD{0xFF, 0xFF, 0xFF, 0});
  if (bit_count <= 8) {
    const std::uint32_t full = 1u << bit_count;
    // A count of 0, or one at or above the full size, means the full table: at 8 bits, 16 stays 16
    // while 300 becomes 256.
    entries = static_cast<int>(colours_used != 0 && colours_used < full ? colours_used : full);
    // The comparison keeps the unsigned subtraction from wrapping when the declared header is
    // longer than the data. With 100 bytes, a 40-byte header and 4-byte entries, 15 entries are
    // available, so a 16-colour table keeps its last entry white.
    const std::size_t available = info.size() > table_offset ? (info.size() - table_offset) / entry_size : 0;
    present = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(entries), available));
    const std::uint8_t* entry = info.data() + table_offset;
    for (int i = 0; i < present; ++i, entry += entry_size) {
      table[i].rgbBlue = entry[0];
      table[i].rgbGreen = entry[1];
      table[i].rgbRed = entry[2];
      table[i].rgbReserved = entry_size == 4 ? entry[3] : 0;
    }
  }

  // Members are set only after the checks have passed, so a refused bitmap leaves the reader in
  // its reset state.
  open_ = true;
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(rows);
  top_down_ = height < 0;
  bit_count_ = static_cast<int>(bit_count);
  format_ = format;
  stride_ = stride;
  bits_ = bits;
  table_entries_ = entries;
  table_present_ = present;
  table_ = table;
  red_ = red;
  green_ = green;
  blue_ = blue;
  return DibRefusal::kNone;
}

// Converts all 256 entries, including the white filler. The colour forms use three bytes per
// entry, so entry 2 starts at byte 6; the gray form uses one and leaves the last 512 bytes of out
// untouched.
void BrsDibReader::PrepareColourTable(DibPixelForm form, std::array<std::uint8_t, 768>& out) const {
  for (int i = 0; i < 256; ++i) {
    const RGBQUAD& entry = table_[i];
    switch (form) {
      case DibPixelForm::kBandOrder:
        out[3 * i] = entry.rgbBlue;
        out[3 * i + 1] = entry.rgbGreen;
        out[3 * i + 2] = entry.rgbRed;
        break;
      case DibPixelForm::kBitmapOrder:
        out[3 * i] = entry.rgbRed;
        out[3 * i + 1] = entry.rgbGreen;
        out[3 * i + 2] = entry.rgbBlue;
        break;
      case DibPixelForm::kGray:
        out[i] = GrayLevel(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
        break;
    }
  }
}

}  // namespace bandrast
