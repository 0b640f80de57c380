/*
 * Turns the bytes of a .BMP file into two equal memory blocks, each a 40-byte header, a colour
 * table if there is one, and the pixel rows. Create reads the file and hands the bytes to
 * CreateFromBytes, which has the headers checked by ReadLayout before it copies anything, and
 * converts 16- and 32-bit pixels to 24 bits. The first block stays as loaded; Tint derives the
 * second from it, so tints do not pile up, and the accessors and Palette read the second. A change
 * of colour table sets a flag that makes Palette rebuild its handle.
 */
#include "watermark/watermark_bitmap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "platform/byte_order.h"
#include "platform/files.h"
#include "platform/errors.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"

namespace peekview {
namespace {

constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kMaskOffset = kFileHeaderBytes + kInfoHeaderBytes;  // byte 54
constexpr std::size_t kMaskBytes = 12;
// A picture of a whole A4 page at 300 dots per inch in true colour takes
// about 26 MB; a larger file is not loaded.
constexpr DWORD kLargestPictureFile = 32u << 20;

// The bytes of the file, read once while nobody else has it open. The
// platform maps no files, so the file is read instead of mapped.
class BitmapFileBytes {
 public:
  explicit BitmapFileBytes(const char* path) {
    const HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    Read(file);
    CloseHandle(file);
  }

  std::span<const std::uint8_t> Bytes() const { return bytes_; }

 private:
  void Read(HANDLE file) {
    DWORD high = 0;
    // A low half of 0xFFFFFFFF can be a real size as well as the error value, so the last error is
    // cleared first and then tells the two apart.
    SetLastError(ERROR_SUCCESS);
    const DWORD low = GetFileSize(file, &high);
    if ((low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) || high != 0 || low == 0 ||
        low > kLargestPictureFile)
      return;
    // Filled as a local and moved into bytes_ only after a complete read, so a failed allocation
    // or a short read leaves bytes_ empty, which Create takes as nothing to load.
    std::vector<std::uint8_t> bytes;
    try {
      bytes.resize(low);
    } catch (const std::bad_alloc&) {
      return;
    }
    DWORD got = 0;
    if (!ReadFile(file, bytes.data(), low, &got, nullptr) || got != low) return;
    bytes_ = std::move(bytes);
  }

  std::vector<std::uint8_t> bytes_;
};

// What the file's headers say, checked against the file.
struct BitmapLayout {
  bool core = false;
  std::int64_t width = 0;
  std::int64_t height = 0;
  unsigned bits = 0;
  DWORD compression = 0;  // low 16 bits of the file's field
  UINT colours = 0;
  std::size_t table_offset = 0;
  std::size_t table_bytes_in_file = 0;
  std::size_t colour_table_bytes = 0;  // in the picture block
  std::size_t stride = 0;
  std::size_t rows = 0;
  std::size_t pixel_offset = 0;
  std::size_t pixel_bytes = 0;
};

std::uint32_t PixelAt(const std::uint8_t* in, std::size_t pixel_size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < pixel_size; ++i) value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  return value;
}

// Bits are rounded up to whole bytes and those to a multiple of four: 5 pixels at 24 bits are 120
// bits, 15 bytes, stride 16. The 64-bit arguments keep the product from overflowing for widths a
// header can hold.
std::size_t StrideOf(std::uint64_t bits, std::uint64_t width) { return ((bits * width + 7) / 8 + 3) / 4 * 4; }

// Reads and checks the headers: only uncompressed pictures (bit fields at 16
// and 32 bits) whose table, masks and rows all lie inside the file.
bool ReadLayout(std::span<const std::uint8_t> file, BitmapLayout& layout) {
  platform::ByteReader reader(file);
  if (file.size() < kFileHeaderBytes + 12 || file[0] != 'B' || file[1] != 'M') return false;
  reader.seek(10);
  layout.pixel_offset = reader.u32();
  const DWORD header_size = reader.u32();
  DWORD colours_used = 0;
  // A 12-byte header has unsigned 16-bit sizes, no compression field and no count of colours used,
  // so compression stays 0 (BI_RGB), and its colour table has three bytes per entry.
  if (header_size == 12) {
    layout.core = true;
    layout.width = reader.u16();
    layout.height = reader.u16();
    reader.skip(2);
    layout.bits = reader.u16();
    layout.table_offset = kFileHeaderBytes + 12;
  } else {
    if (file.size() < kMaskOffset || header_size < kInfoHeaderBytes) return false;
    layout.width = reader.i32();
    layout.height = reader.i32();
    reader.skip(2);
    layout.bits = reader.u16();
    const DWORD compression = reader.u32();
    layout.compression = compression & 0xFFFF;
    if (compression != BI_RGB && compression != BI_BITFIELDS) return false;
    reader.seek(46);
    colours_used = reader.u32();
    // A longer header keeps its colour table behind it; the masks stay at 54.
    if (header_size > file.size() - kFileHeaderBytes) return false;
    layout.table_offset = kFileHeaderBytes + header_size;
  }
  if (!reader.ok() || layout.width <= 0 || layout.height == 0) return false;
  switch (layout.bits) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  if (layout.compression == BI_BITFIELDS && layout.bits != 16 && layout.bits != 32) return false;

  if (layout.bits <= 8) {
    // A colour count of 0 means the full table for the depth, 256 entries at 8 bits. A given count
    // is taken as it stands, even above that, which is why Palette checks the range again.
    layout.colours = (layout.core || colours_used == 0) ? (1u << layout.bits) : colours_used;
    const std::uint64_t entry_bytes = layout.core ? 3 : 4;
    const std::uint64_t in_file = entry_bytes * layout.colours;
    if (in_file > file.size() - std::min(layout.table_offset, file.size())) return false;
    layout.table_bytes_in_file = static_cast<std::size_t>(in_file);
    layout.colour_table_bytes = 4 * static_cast<std::size_t>(layout.colours);
  } else if (layout.compression == BI_BITFIELDS) {
    layout.table_offset = kMaskOffset;
    if (file.size() < kMaskOffset + kMaskBytes) return false;
    layout.table_bytes_in_file = kMaskBytes;
    layout.colour_table_bytes = kMaskBytes;
  }
  const std::size_t table_end = layout.table_offset + layout.table_bytes_in_file;
  // The pixels may start behind a gap but not inside the table or masks: an 8-bit picture with 256
  // four-byte entries behind a 40-byte header needs an offset of at least 54 + 1024 = 1078.
  if (layout.pixel_offset < table_end || layout.pixel_offset > file.size()) return false;
  layout.pixel_bytes = file.size() - layout.pixel_offset;

  layout.stride = StrideOf(layout.bits, static_cast<std::uint64_t>(layout.width));
  // Negated in 64 bits, since the lowest 32-bit height has no positive 32-bit counterpart.
  const std::uint64_t rows = layout.height < 0 ? static_cast<std::uint64_t>(-layout.height)
                                               : static_cast<std::uint64_t>(layout.height);
  // Rows that the file does not hold are not made up.
  if (layout.stride == 0 || rows > layout.pixel_bytes / layout.stride) return false;
  layout.rows = static_cast<std::size_t>(rows);
  return true;
}

struct ChannelMask {
  std::uint32_t mask = 0;
  unsigned shift = 0;
};

// Strips the trailing zeros of a mask and counts them: 0xF800 becomes mask 31 with shift 11. A
// mask of 0 has no set bit to stop at, so the loop tests for it and hands it back as 0, which
// ConvertTo24Bits rejects.
ChannelMask ShiftedMask(std::uint32_t mask) {
  ChannelMask channel{mask, 0};
  while (channel.mask != 0 && (channel.mask & 1) == 0) {
    channel.mask >>= 1;
    ++channel.shift;
  }
  return channel;
}

// Stretches a channel to 0-255: in a 5-bit channel 31 gives 255 and 16 gives 16 * 255 / 31 = 131.
// The mask is the divisor and must not be 0; 64 bits hold the product even for a mask 32 bits
// wide.
std::uint8_t ScaleChannel(std::uint32_t pixel, const ChannelMask& channel) {
  const std::uint64_t value = (pixel >> channel.shift) & channel.mask;
  return static_cast<std::uint8_t>(value * 255 / channel.mask);
}

// Converts 16- or 32-bit rows of the file into 24-bit rows at destination.
bool ConvertTo24Bits(const BitmapLayout& layout, std::span<const std::uint8_t> file, std::uint8_t* destination) {
  std::array<ChannelMask, 3> channels{};  // red, green, blue
  if (layout.compression == BI_BITFIELDS) {
    platform::ByteReader masks(file.subspan(kMaskOffset, kMaskBytes));
    for (auto& channel : channels) {
      channel = ShiftedMask(masks.u32());
      if (channel.mask == 0) return false;
    }
  } else if (layout.bits == 16) {
    channels = {ChannelMask{31, 10}, ChannelMask{31, 5}, ChannelMask{31, 0}};
  } else {
    channels = {ChannelMask{255, 16}, ChannelMask{255, 8}, ChannelMask{255, 0}};
  }
  const std::size_t out_stride = StrideOf(24, static_cast<std::uint64_t>(layout.width));
  const std::size_t width = static_cast<std::size_t>(layout.width);
  const std::size_t pixel_size = layout.bits / 8;
  const std::uint8_t* source = file.data() + layout.pixel_offset;
  for (std::size_t row = 0; row < layout.rows; ++row) {
    const std::uint8_t* in = source + row * layout.stride;
    std::uint8_t* out = destination + row * out_stride;
    for (std::size_t x = 0; x < width && (x + 1) * pixel_size <= layout.stride; ++x) {
      const std::uint32_t pixel = PixelAt(in + pixel_size * x, pixel_size);
      // The channel array runs red, green, blue but bitmap rows store blue first, hence the
      // reversed indices.
      out[3 * x + 0] = ScaleChannel(pixel, channels[2]);
      out[3 * x + 1] = ScaleChannel(pixel, channels[1]);
      out[3 * x + 2] = ScaleChannel(pixel, channels[0]);
    }
    // The block is zero-filled, so the row's padding is already zero.
  }
  return true;
}

// Returns nullptr when memory runs out instead of throwing, so callers must test it. The padding
// of converted rows and the fourth byte of widened colour entries rely on the zeros.
std::uint8_t* NewZeroedBlock(std::size_t bytes) {
  auto* block = new (std::nothrow) std::uint8_t[bytes];
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

}  // namespace

void CWatermarkBitmap::Create(const char* path) {
  Destroy();
  if (path == nullptr) return;
  const BitmapFileBytes file(path);
  if (!file.Bytes().empty()) CreateFromBytes(file.Bytes());
}

void CWatermarkBitmap::CreateFromBytes(std::span<const std::uint8_t> file) {
  Destroy();
  BitmapLayout layout;
  if (!ReadLayout(file, layout)) return;
  const bool to_24_bits = layout.bits == 16 || layout.bits == 32;
  const std::size_t out_stride = StrideOf(24, static_cast<std::uint64_t>(layout.width));
  std::size_t block_size = kInfoHeaderBytes + layout.colour_table_bytes + layout.pixel_bytes;
  // 16-bit rows grow when converted: 100 pixels take 200 bytes in the file but 300 in the block.
  // 32-bit rows do not grow, and then the size worked out from the file stands.
  if (to_24_bits) block_size = std::max(block_size, kInfoHeaderBytes + out_stride * layout.rows);

  Block picture(NewZeroedBlock(block_size));
  if (!picture) return;
  BITMAPINFOHEADER header{};
  header.biSize = kInfoHeaderBytes;
  header.biWidth = static_cast<LONG>(layout.width);
  header.biHeight = static_cast<LONG>(layout.height);
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(layout.bits);
  header.biCompression = layout.compression;
  header.biSizeImage = static_cast<DWORD>(layout.pixel_bytes);
  header.biClrUsed = layout.colours;

  std::uint8_t* table = picture.get() + kInfoHeaderBytes;
  // At 24 bits there is no colour table, so converted rows start right behind the header, where a
  // table would otherwise be.
  if (to_24_bits) {
    if (!ConvertTo24Bits(layout, file, table)) return;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    colour_table_bytes_ = 0;
    row_stride_ = out_stride;
  } else {
    const std::uint8_t* file_table = file.data() + layout.table_offset;
    if (layout.core) {
      for (UINT i = 0; i < layout.colours; ++i) std::memcpy(table + 4 * i, file_table + 3 * i, 3);
    } else {
      std::memcpy(table, file_table, layout.table_bytes_in_file);
    }
    std::memcpy(table + layout.colour_table_bytes, file.data() + layout.pixel_offset, layout.pixel_bytes);
    colour_table_bytes_ = layout.colour_table_bytes;
    row_stride_ = layout.stride;
  }
  std::memcpy(picture.get(), &header, sizeof header);

  Block working(NewZeroedBlock(block_size));
  if (!working) {
    // Both were already set above; without the reset a picture that is not loaded would report a
    // row stride.
    colour_table_bytes_ = 0;
    row_stride_ = 0;
    return;
  }
  std::memcpy(working.get(), picture.get(), block_size);
  // Ownership moves only once both blocks exist, so Loaded(), which looks at picture_ alone, also
  // vouches for working_ in Width and Height.
  picture_ = std::move(picture);
  working_ = std::move(working);
  block_size_ = block_size;
  colours_ = layout.colours;
  pixel_bytes_ = layout.pixel_bytes;
  palette_changed_ = true;
}

// Can be called on an empty object or twice in a row, as Create does through CreateFromBytes.
// Clearing last_tint_ lets the next picture take a tint with the same arguments as the last one.
void CWatermarkBitmap::Destroy() {
  if (palette_ != nullptr) DeleteObject(palette_);
  palette_ = nullptr;
  picture_.reset();
  working_.reset();
  block_size_ = 0;
  colour_table_bytes_ = 0;
  colours_ = 0;
  row_stride_ = 0;
  pixel_bytes_ = 0;
  palette_changed_ = false;
  last_tint_.reset();
}

LONG CWatermarkBitmap::Width() const {
  return Loaded() ? reinterpret_cast<const BITMAPINFOHEADER*>(working_.get())->biWidth : 0;
}

LONG CWatermarkBitmap::Height() const {
  return Loaded() ? reinterpret_cast<const BITMAPINFOHEADER*>(working_.get())->biHeight : 0;
}

const BYTE* CWatermarkBitmap::Bits() const {
  return working_ ? working_.get() + kInfoHeaderBytes + colour_table_bytes_ : nullptr;
}

const BITMAPINFO* CWatermarkBitmap::Info() const {
  return working_ ? reinterpret_cast<const BITMAPINFO*>(working_.get()) : nullptr;
}

// The old handle is deleted only after the new one was built, and a failure leaves the flag set so
// that the next call tries again. A rebuild ends the life of the handle returned earlier, so
// callers must fetch it anew after a tint.
HPALETTE CWatermarkBitmap::Palette() {
  if (!palette_changed_) return palette_;
  if (!Loaded() || colour_table_bytes_ == 0 || colours_ > 256 || colours_ == 0) return nullptr;
  std::vector<std::uint8_t> storage;
  try {
    storage.resize(sizeof(LOGPALETTE) + colours_ * sizeof(PALETTEENTRY));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  auto* logical = reinterpret_cast<LOGPALETTE*>(storage.data());
  logical->palVersion = 0x300;
  logical->palNumEntries = static_cast<WORD>(colours_);
  const std::uint8_t* table = working_.get() + kInfoHeaderBytes;
  for (UINT i = 0; i < colours_; ++i) {
    logical->palPalEntry[i] = PALETTEENTRY{table[4 * i + 2], table[4 * i + 1], table[4 * i], 0};
  }
  HPALETTE built = CreatePalette(logical);
  if (built == nullptr) return nullptr;
  if (palette_ != nullptr) DeleteObject(palette_);
  palette_ = built;
  palette_changed_ = false;
  return palette_;
}

// Lightens toward white by density: toned[v] = 255 - (255 - v) * density / 100, so at 50 black
// becomes 128, while white stays 255 at any density. With a pixel step of 4 the fourth byte is not
// touched.
void CWatermarkBitmap::TintPixels(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixel_step,
                                  std::size_t pixels_per_row, std::size_t rows, std::size_t row_stride, int density,
                                  DWORD colour, bool apply_colour, bool grey) const {
  std::array<std::uint8_t, 256> toned{};
  for (int v = 0; v < 256; ++v) toned[v] = static_cast<std::uint8_t>(255 - ((255 - v) * density) / 100);
  // The colour's low byte goes to blue and its third byte to red, and it is toned like the rest:
  // 0xFF0000 at density 50 turns black pixels into red 255, green and blue 128.
  const std::uint8_t black_blue = toned[colour & 0xFF];
  const std::uint8_t black_green = toned[(colour >> 8) & 0xFF];
  const std::uint8_t black_red = toned[(colour >> 16) & 0xFF];
  for (std::size_t row = 0; row < rows; ++row) {
    const std::uint8_t* in = source + row * row_stride;
    std::uint8_t* out = destination + row * row_stride;
    for (std::size_t x = 0; x < pixels_per_row; ++x, in += pixel_step, out += pixel_step) {
      const unsigned blue = in[0], green = in[1], red = in[2];
      if (grey) {
        if ((blue & green & red) == 255) {
          out[0] = out[1] = out[2] = 255;
        } else {
          // Integer brightness weighted 30, 59 and 11 per cent: pure green gives 59 * 255 / 100 =
          // 150 before toning. Grey is tested first, so it wins over the replacement colour.
          out[0] = out[1] = out[2] = toned[(30 * red + 59 * green + 11 * blue) / 100];
        }
      } else if (apply_colour && (blue | green | red) == 0) {
        out[0] = black_blue;
        out[1] = black_green;
        out[2] = black_red;
      } else {
        out[0] = toned[blue];
        out[1] = toned[green];
        out[2] = toned[red];
      }
    }
  }
}

void CWatermarkBitmap::Tint(WORD density, DWORD colour, BOOL apply_colour, BOOL grey) {
  if (!Loaded()) return;
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(picture_.get());
  const bool palette_picture = header->biBitCount <= 8;
  if (!palette_picture && header->biBitCount != 24) return;
  if (!grey && !apply_colour && density == 100) return;
  // The working copy already holds this tint: every repaint asks for it again.
  const TintArguments wanted{density, colour, apply_colour != 0, grey != 0};
  if (last_tint_ && *last_tint_ == wanted) return;
  last_tint_ = wanted;
  ++tints_;
  const std::size_t start = kInfoHeaderBytes;
  if (palette_picture) {
    // The table is handled as one row of colours_ four-byte pixels, so the stride of 0 has no
    // effect. The pixel indices behind the table stay as they are, and the new colours make the
    // logical palette stale.
    TintPixels(picture_.get() + start, working_.get() + start, 4, colours_, 1, 0, density, colour, apply_colour != 0,
               grey != 0);
    palette_changed_ = true;
  } else {
    const std::size_t rows = static_cast<std::size_t>(header->biHeight < 0 ? -static_cast<std::int64_t>(header->biHeight)
                                                                           : header->biHeight);
    TintPixels(picture_.get() + start, working_.get() + start, 3, static_cast<std::size_t>(header->biWidth), rows,
               row_stride_, density, colour, apply_colour != 0, grey != 0);
  }
}

}  // namespace peekview
